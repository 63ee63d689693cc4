// The click in a command-line export: never there unless --click asks for
// it, and then on every beat of the passes at the project's tempo, the first
// beat of each bar accented. No display, no sound server.

#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "tests/support/CaseName.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

struct Exported {
    int status = -1;
    std::vector<float> sound;
};

Exported exportProject(const QTemporaryDir& dir, const QStringList& options) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("HOME"), dir.path()); // the click's level as at first
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("config"));
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:/nonexistent/brindova"));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    const QString out = dir.filePath("out.wav");
    program.start(QStringLiteral(BRINDOVA_PROGRAM), QStringList{"--export", out, "--passes", "2"} +
                                                        options +
                                                        QStringList{dir.filePath("song.brindova")});
    EXPECT_TRUE(program.waitForFinished(60000));
    Exported exported;
    exported.status = program.exitCode();
    EXPECT_EQ(exported.status, 0) << program.readAllStandardError().toStdString();
    SF_INFO info{};
    SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "no export at " << out.toStdString();
        return exported;
    }
    std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i < std::size_t(info.frames); ++i) { // the first channel
        exported.sound.push_back(frames[i * std::size_t(info.channels)]);
    }
    return exported;
}

// Where each click starts: a sample above -60 dBFS after at least 1000
// below it (the output stage's DC blocker leaves a faint tail after each).
std::vector<std::size_t> onsets(const std::vector<float>& sound) {
    constexpr float kLevel = 1e-3f;
    std::vector<std::size_t> found;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const bool loud = std::abs(sound[i]) > kLevel;
        if (loud && quiet >= 1000) {
            found.push_back(i);
        }
        quiet = loud ? 0 : quiet + 1;
    }
    return found;
}

float peakOf(const std::vector<float>& sound, std::size_t from) {
    float peak = 0.0f;
    for (std::size_t i = from; i < std::min(sound.size(), from + 1000); ++i) {
        peak = std::max(peak, std::abs(sound[i]));
    }
    return peak;
}

struct TempoCase {
    const char* name;
    double bpm;
    int beats;
};

const TempoCase kTempoCases[] = {{"TheDefault", 120.0, 8},
                                 {"ThreeBeatsAtHundredAndSeven", 107.0, 3}};

class ClickExport : public ::testing::TestWithParam<TempoCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // One silent loop of the project's length: all the file holds is the click.
        Track track(loop(), 0);
        std::vector<Track*> list{&track};
        LibraryEntry entry(writeProjectArchive(&list), "Click\nBy B", nullptr);
        entry.setReal(LibraryEntry::kTempoKey, GetParam().bpm);
        entry.setInteger(LibraryEntry::kBeatsKey, GetParam().beats);
        ASSERT_TRUE(projectfile::write(dir.filePath("song.brindova"), entry, nullptr));
    }
    unsigned int loop() const { return tempo::loopFrames(GetParam().bpm, GetParam().beats, kRate); }
    QTemporaryDir dir;
};

TEST_P(ClickExport, IsNotInAPlainExport) {
    const Exported plain = exportProject(dir, {});
    ASSERT_GE(plain.sound.size(), std::size_t(2 * loop()));
    EXPECT_TRUE(onsets(plain.sound).empty());
}

TEST_P(ClickExport, TicksOnEveryBeatOfThePassesWithTheirFirstAccented) {
    const Exported clicked = exportProject(dir, {"--click"});
    const std::vector<std::size_t> heard = onsets(clicked.sound);
    const auto beats = std::size_t(GetParam().beats);
    ASSERT_EQ(heard.size(), 2 * beats) << "a click on every beat of two passes, none in the tail";
    for (std::size_t k = 0; k < heard.size(); ++k) {
        const double expected = std::round(double(k) * loop() / double(beats));
        // A click's first sample is sin(0): it is heard one frame on.
        EXPECT_NEAR(double(heard[k]), expected + 1.0, 1.0) << "beat " << k;
        if (k % beats != 0) {
            EXPECT_GT(peakOf(clicked.sound, heard[k / beats * beats]),
                      1.3f * peakOf(clicked.sound, heard[k]))
                << "the bar's first beat is louder than beat " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClickExport, ClickExport, ::testing::ValuesIn(kTempoCases),
                         testsupport::CaseName());

} // namespace
