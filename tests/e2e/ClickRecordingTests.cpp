// The click of the real program, recorded from the test sound server's
// monitor: silent until F10, then a tick on every beat of the loop, spaced
// by the loop's own beat frames on the stream's frame clock (the sink plays
// the stream's frames at its rate, so recorded samples count them), the
// first beat of every bar higher and louder.

#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using testsupport::kRecordRate;

constexpr double kLoop = 176400.0; // 8 beats at 120
constexpr int kBeats = 8;

// Where each click starts from `from` on, where it is quiet: a sample
// above the level after at least 2000 quieter ones.
std::vector<std::size_t> onsets(const std::vector<float>& sound, std::size_t from) {
    std::vector<std::size_t> found;
    std::size_t quiet = 2000;
    for (std::size_t i = from; i < sound.size(); ++i) {
        const bool loud = std::abs(sound[i]) > 0.01f;
        if (loud && quiet >= 2000) {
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

// Rising zero crossings over the click's first 20 ms, as a frequency.
double pitchOf(const std::vector<float>& sound, std::size_t from) {
    constexpr std::size_t kFrames = 882;
    int rises = 0;
    for (std::size_t i = from + 1; i < std::min(sound.size(), from + kFrames); ++i) {
        rises += sound[i - 1] < 0.0f && sound[i] >= 0.0f ? 1 : 0;
    }
    return double(rises) * kRecordRate / double(kFrames);
}

// One run of the real program, recorded: the sound, the places the steps
// marked in it, and the dropouts the program counted.
struct Take {
    std::vector<float> sound;
    std::vector<std::size_t> marks;
    int dropouts = 0;
};

using Steps = std::function<void(e2e::ProgramRun&, const testsupport::Recorder&,
                                 std::vector<std::size_t>& marks)>;

// A stream that ran dry left a hole in the sink's monitor, and every later
// frame lies that much later in the recording than on the stream's clock:
// such a take is played again, up to three times in all.
Take record(const Steps& steps) {
    Take take;
    for (int attempt = 0; attempt < 3; ++attempt) {
        testsupport::Recorder recorder;
        EXPECT_TRUE(recorder.running());
        e2e::ProgramRun program;
        if (!program.waitForWindow()) {
            ADD_FAILURE() << program.process().readAllStandardError().toStdString();
            return take;
        }
        take.marks.clear();
        steps(program, recorder, take.marks);
        take.sound = recorder.stop();
        EXPECT_EQ(program.quit(), 0);
        const QRegularExpressionMatch said =
            QRegularExpression("the sound dropped out (\\d+) times?")
                .match(QString::fromUtf8(program.process().readAllStandardError()));
        take.dropouts = said.hasMatch() ? said.captured(1).toInt() : 0;
        if (take.dropouts == 0) {
            break;
        }
    }
    EXPECT_EQ(take.dropouts, 0) << "every take dropped out: the machine is too busy to measure";
    return take;
}

TEST(RecordedClick, IsOffAtFirstThenTicksOnTheLoopsBeatsWithTheBarsFirstAccented) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    const Take take = record([](e2e::ProgramRun& program, const testsupport::Recorder& recorder,
                                std::vector<std::size_t>& marks) {
        QThread::msleep(1500); // the loop plays, silent: the click is off
        marks.push_back(recorder.samples().size());
        program.key({"F10"});
        QThread::msleep(9500); // more than two passes of the loop
    });
    ASSERT_EQ(take.marks.size(), 1u);
    const std::vector<float>& sound = take.sound;
    const std::size_t pressed = take.marks[0];

    ASSERT_GT(pressed, std::size_t(kRecordRate));
    EXPECT_LT(testsupport::peak(std::vector<float>(sound.begin(), sound.begin() + pressed)), 0.001f)
        << "a click before F10";
    const std::vector<std::size_t> clicks = onsets(sound, pressed);
    ASSERT_GE(clicks.size(), std::size_t(2 * kBeats + 1));

    // The accented clicks are the bars' first beats: one in every eight.
    std::vector<bool> accented;
    for (std::size_t click : clicks) {
        accented.push_back(pitchOf(sound, click) > 1250.0);
    }
    const auto first =
        std::size_t(std::find(accented.begin(), accented.end(), true) - accented.begin());
    ASSERT_LT(first, std::size_t(kBeats)) << "no accent within the first bar";
    double farthest = 0.0;
    for (std::size_t k = first; k < clicks.size(); ++k) {
        const bool barStart = (k - first) % kBeats == 0;
        EXPECT_EQ(accented[k], barStart) << "click " << k;
        EXPECT_NEAR(pitchOf(sound, clicks[k]), barStart ? 1500.0 : 1000.0, 100.0) << k;
        // Beat j of the bar counted from the first accent lies on its frame
        // round(j × L / B) of the loop, on the stream's own frames.
        const double beat = double(k - first);
        const double expected =
            double(clicks[first]) + std::floor(beat / kBeats) * kLoop +
            std::round(std::fmod(beat, double(kBeats)) * kLoop / double(kBeats));
        EXPECT_NEAR(double(clicks[k]), expected, 64.0) << "click " << k;
        farthest = std::max(farthest, std::abs(double(clicks[k]) - expected));
    }
    RecordProperty("clicks", int(clicks.size() - first));
    RecordProperty("farthestFromItsBeatFrames", int(farthest));
    EXPECT_GT(peakOf(sound, clicks[first]), 1.2f * peakOf(sound, clicks[first + 1]))
        << "the accent is louder";
}

// With the count-in and the click on, Space pauses (the clicks stop with
// the loops) and Space resumes: four clicks at the tempo, the first
// accented, and the loop's own beats go on from the beat after the fourth,
// every click a beat from the last on the stream's frames.
TEST(RecordedClick, AResumeCountsInFourBeatsAndTheLoopsBeatsGoOnFromTheNext) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    const Take take = record([](e2e::ProgramRun& program, const testsupport::Recorder& recorder,
                                std::vector<std::size_t>& marks) {
        program.key({"F10", "shift+F10"});
        QThread::msleep(1500);
        program.key({"space"});
        QThread::msleep(400); // the fade, and the last click's ring
        marks.push_back(recorder.samples().size());
        QThread::msleep(1500);
        marks.push_back(recorder.samples().size());
        program.key({"space"});
        QThread::msleep(4500); // four beats counted in, then more than four of the loop's
    });
    ASSERT_EQ(take.marks.size(), 2u);
    const std::vector<float>& sound = take.sound;
    const std::size_t paused = take.marks[0];
    const std::size_t resumed = take.marks[1];

    ASSERT_GT(resumed, paused);
    EXPECT_LT(testsupport::peak(std::vector<float>(sound.begin() + std::ptrdiff_t(paused),
                                                   sound.begin() + std::ptrdiff_t(resumed))),
              0.001f)
        << "a click while the loops stand still";
    const std::vector<std::size_t> clicks = onsets(sound, resumed);
    ASSERT_GE(clicks.size(), 8u);
    EXPECT_NEAR(pitchOf(sound, clicks[0]), 1500.0, 100.0) << "the count-in's first is accented";
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_NEAR(pitchOf(sound, clicks[k]), 1000.0, 100.0) << k;
    }
    double farthest = 0.0;
    for (std::size_t k = 1; k < clicks.size(); ++k) {
        const double beat = kLoop / kBeats;
        EXPECT_NEAR(double(clicks[k] - clicks[0]), double(k) * beat, 64.0) << "click " << k;
        farthest = std::max(farthest, std::abs(double(clicks[k] - clicks[0]) - double(k) * beat));
    }
    RecordProperty("farthestFromItsBeatFrames", int(farthest));
}

} // namespace
