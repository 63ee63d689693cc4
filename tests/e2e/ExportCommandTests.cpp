#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/support/Pitch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr unsigned int kLoop = 88200;

// The real program from the command line, with no display and no sound
// server to be had.
struct ProgramResult {
    int status;
    QStringList errorLines;
};

ProgramResult brindova(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:/nonexistent/brindova"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRINDOVA_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    const QString error = QString::fromUtf8(program.readAllStandardError()).trimmed();
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            error.isEmpty() ? QStringList() : error.split('\n')};
}

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Track track(kLoop, 0);
        track.addNote(1000, 2000, 440.0, 1.0);
        std::vector<Track*> list{&track};
        const LibraryEntry entry(writeProjectArchive(&list), "A\nBy B", nullptr);
        ASSERT_TRUE(projectfile::write(path("song.brindova"), entry, nullptr));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QTemporaryDir dir;
};

TEST_F(ExportCommand, WritesTheWholeFileWithoutDisplayOrSoundDevice) {
    const ProgramResult run =
        brindova({"--export", path("out.flac"), "--passes", "3", path("song.brindova")});
    EXPECT_EQ(run.status, 0) << run.errorLines.join('\n').toStdString();
    EXPECT_TRUE(run.errorLines.isEmpty()) << run.errorLines.join('\n').toStdString();

    SF_INFO info{};
    SNDFILE* file = sf_open(path("out.flac").toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_GT(info.frames, sf_count_t(3 * kLoop));
    EXPECT_LE(info.frames, sf_count_t(3 * kLoop + 3 * 44100));
    std::vector<float> sound(std::size_t(info.frames));
    sf_readf_float(file, sound.data(), info.frames);
    sf_close(file);
    for (unsigned int pass = 0; pass < 3; ++pass) {
        const std::size_t start = 1000 + pass * kLoop;
        EXPECT_NEAR(testsupport::dominantFrequency(sound, start + 256, start + 8448, 44100.0),
                    440.0, 9.0)
            << "pass " << pass;
    }
    EXPECT_EQ(files(), QStringList({"out.flac", "song.brindova"}));
}

struct Refusal {
    const char* name;
    QStringList arguments; // OUT and PROJECT stand for paths in the test's folder
    const char* said;      // part of the one line it prints
};

class ExportCommandRefuses : public ExportCommand, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ExportCommandRefuses, WithOneLineANonZeroStatusAndNoFile) {
    QFile garbage(path("garbage.brindova"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("<?xml version=\"1.0\"?><plist><dict><key>project</key><string>22 "
                  "serialization::archive 18 0 1 x</string></dict></plist>");
    garbage.close();
    QStringList arguments;
    for (QString argument : GetParam().arguments) {
        argument.replace("DIR/", dir.path() + "/");
        arguments << argument;
    }
    const QStringList before = files();
    const ProgramResult run = brindova(arguments);
    EXPECT_NE(run.status, 0);
    ASSERT_EQ(run.errorLines.size(), 1) << run.errorLines.join('\n').toStdString();
    EXPECT_TRUE(run.errorLines[0].contains(GetParam().said)) << run.errorLines[0].toStdString();
    EXPECT_EQ(files(), before) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, ExportCommandRefuses,
    ::testing::Values(
        Refusal{
            "MissingProject", {"--export", "DIR/out.wav", "DIR/none.brindova"}, "none.brindova"},
        Refusal{"DamagedArchive",
                {"--export", "DIR/out.wav", "DIR/garbage.brindova"},
                "garbage.brindova"},
        Refusal{"NotAPropertyList", {"--export", "DIR/out.wav", "DIR/out.wav"}, "out.wav"},
        Refusal{
            "UnwritableFolder", {"--export", "DIR/no/out.wav", "DIR/song.brindova"}, "no/out.wav"},
        Refusal{"UnknownExtension", {"--export", "DIR/out.mp3", "DIR/song.brindova"}, ".wav"},
        Refusal{"PassesNotANumber",
                {"--export", "DIR/out.wav", "--passes", "two", "DIR/song.brindova"},
                "--passes"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
