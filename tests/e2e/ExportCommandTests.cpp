#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/SpawnedProgram.h"
#include "tests/support/Pitch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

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
    // By bytes: QTemporaryDir cannot reach names that are not UTF-8.
    void TearDown() override { std::filesystem::remove_all(dir.path().toStdString()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    std::string bytes(const std::string& name) const {
        return dir.path().toStdString() + '/' + name;
    }
    // A project of one long loop with a note on every second: an export of
    // it runs for many seconds.
    void writeLongProject(const QString& name, unsigned int frames) const {
        Track track(frames, 0);
        for (unsigned int at = 1000; at + 2000 < frames && at < 44100u * 600; at += 44100) {
            track.addNote(at, at + 1000, 220.0, 1.0);
        }
        std::vector<Track*> list{&track};
        const LibraryEntry entry(writeProjectArchive(&list), "Long\nBy B", nullptr);
        ASSERT_TRUE(projectfile::write(path(name), entry, nullptr));
    }
    // The names in the folder that are parts of `target`.
    QStringList partsOf(const QString& target) const {
        return QDir(dir.path()).entryList({target + ".part-*"}, QDir::Files | QDir::Hidden);
    }
    // Waits until an export to `target` has a part being written.
    bool waitForPart(const QString& target) const {
        for (int i = 0; i < 400 && partsOf(target).isEmpty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return !partsOf(target).isEmpty();
    }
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
    EXPECT_LE(info.frames, sf_count_t(3 * kLoop + 10 * 44100));
    EXPECT_EQ(info.channels, 2);
    std::vector<float> both(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, both.data(), info.frames);
    sf_close(file);
    std::vector<float> sound(std::size_t(info.frames)); // the left side
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = both[i * std::size_t(info.channels)];
    }
    for (unsigned int pass = 0; pass < 3; ++pass) {
        const std::size_t start = 1000 + pass * kLoop;
        EXPECT_NEAR(testsupport::dominantFrequency(sound, start + 256, start + 8448, 44100.0),
                    440.0, 9.0)
            << "pass " << pass;
    }
    EXPECT_EQ(files(), QStringList({"out.flac", "song.brindova"}));
}

struct SoxCase {
    QStringList options;
    const char* encoding; // as soxi names it
    bool quiet;           // whether soxi reads it without a warning
};

// sox reads both WAV exports at their sample formats. Its 14.4 reader warns
// of a "missing extended part" for every extensible float file, reading a
// cbSize after the extension too; the header's own bytes are checked in the
// export tests. The 24-bit file it reads without a word.
TEST_F(ExportCommand, WritesWavFilesSoxReadsAtTheirSampleFormats) {
    for (const SoxCase& c : {SoxCase{{}, "32-bit Floating Point PCM", false},
                             SoxCase{{"--pcm24"}, "24-bit Signed Integer PCM", true}}) {
        SCOPED_TRACE(c.encoding);
        const ProgramResult run = brindova(QStringList{"--export", path("out.wav")} + c.options +
                                           QStringList{path("song.brindova")});
        ASSERT_EQ(run.status, 0) << run.errorLines.join('\n').toStdString();
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), {path("out.wav")});
        ASSERT_TRUE(soxi.waitForFinished(20000))
            << "soxi (scripts/install-deps.sh --test) is missing";
        EXPECT_EQ(soxi.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(soxi.readAllStandardOutput()).contains(c.encoding));
        const QString said = QString::fromUtf8(soxi.readAllStandardError()).trimmed();
        if (c.quiet) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        }
    }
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
    writeLongProject("huge.brindova", 0xFFFFFFFFu);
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
        Refusal{"WavPastFourGiB", {"--export", "DIR/out.wav", "DIR/huge.brindova"}, "4.3 GB"},
        Refusal{"MoreThanTheDiskHolds",
                {"--export", "DIR/out.flac", "--passes", "1000", "DIR/huge.brindova"},
                "GB free"},
        Refusal{"PassesNotANumber",
                {"--export", "DIR/out.wav", "--passes", "two", "DIR/song.brindova"},
                "--passes"}),
    [](const auto& param) { return std::string(param.param.name); });

struct Interruption {
    const char* name;
    int signal;
};

class ExportCommandInterrupted : public ExportCommand,
                                 public ::testing::WithParamInterface<Interruption> {};

// Ctrl+C or a SIGTERM halfway: no part, no file, and the program ends by
// that signal, as a shell expects of it.
TEST_P(ExportCommandInterrupted, LeavesNoPartNorFileAndEndsByTheSignal) {
    writeLongProject("long.brindova", 44100u * 3600);
    e2e::SpawnedProgram run({"--export", bytes("out.flac"), bytes("long.brindova")},
                            bytes("errors.txt"));
    ASSERT_TRUE(run.running());
    ASSERT_TRUE(waitForPart("out.flac")) << run.errorLines().join('\n').toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.signal(GetParam().signal);
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, GetParam().signal);
    EXPECT_EQ(partsOf("out.flac"), QStringList());
    EXPECT_FALSE(QFile::exists(path("out.flac")));
}

INSTANTIATE_TEST_SUITE_P(BothSignals, ExportCommandInterrupted,
                         ::testing::Values(Interruption{"Interrupt", SIGINT},
                                           Interruption{"Terminate", SIGTERM}),
                         [](const auto& param) { return std::string(param.param.name); });

// An export killed outright leaves its part; the next export to that name
// removes it, and writes its own file.
TEST_F(ExportCommand, RemovesThePartAKilledExportLeft) {
    writeLongProject("long.brindova", 44100u * 3600);
    {
        e2e::SpawnedProgram killed({"--export", bytes("out.flac"), bytes("long.brindova")},
                                   bytes("errors.txt"));
        ASSERT_TRUE(waitForPart("out.flac"));
        killed.signal(SIGKILL);
        killed.finish();
    }
    ASSERT_EQ(partsOf("out.flac").size(), 1) << "the killed export left no part";
    const ProgramResult run = brindova({"--export", path("out.flac"), path("song.brindova")});
    EXPECT_EQ(run.status, 0) << run.errorLines.join('\n').toStdString();
    EXPECT_EQ(partsOf("out.flac"), QStringList());
    EXPECT_TRUE(QFile::exists(path("out.flac")));
}

// A part another export is still writing is that export's: a second export
// to the same name leaves it, and the first one still finishes cleanly.
TEST_F(ExportCommand, LeavesThePartOfAnExportStillRunning) {
    writeLongProject("long.brindova", 44100u * 3600);
    e2e::SpawnedProgram running({"--export", bytes("out.flac"), bytes("long.brindova")},
                                bytes("errors.txt"));
    ASSERT_TRUE(waitForPart("out.flac"));
    const QStringList part = partsOf("out.flac");
    const ProgramResult second = brindova({"--export", path("out.flac"), path("song.brindova")});
    EXPECT_EQ(second.status, 0) << second.errorLines.join('\n').toStdString();
    EXPECT_EQ(partsOf("out.flac"), part);
    const qint64 size = QFileInfo(path(part.value(0))).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(QFileInfo(path(part.value(0))).size(), size) << "the first export stopped writing";
    running.signal(SIGTERM);
    running.finish();
    EXPECT_EQ(partsOf("out.flac"), QStringList());
}

// Names are bytes: a project and targets whose names are not UTF-8, one in
// a folder whose name is not either, are read and written under their own
// names, and nothing is written under another.
TEST_F(ExportCommand, ReadsAndWritesNamesThatAreNotUtf8) {
    const std::string project = bytes("\xff\xfe.brindova");
    ASSERT_EQ(std::rename(path("song.brindova").toStdString().c_str(), project.c_str()), 0);
    const std::string folder = bytes("\xe9t\xe9");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const std::string& target : {bytes("\xfe\xff.wav"), folder + "/out\x80.flac"}) {
        SCOPED_TRACE(target);
        e2e::SpawnedProgram run({"--export", target, project}, bytes("errors.txt"));
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << run.errorLines().join('\n').toStdString();
        SF_INFO info{};
        SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << "no file under its own name";
        EXPECT_GT(info.frames, sf_count_t(2 * kLoop));
        sf_close(file);
    }
    // Only those names: the project, the folder, the WAV file and the
    // error output; the FLAC file alone in its folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"errors.txt", "\xe9t\xe9", "\xfe\xff.wav",
                                               "\xff\xfe.brindova"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

} // namespace
