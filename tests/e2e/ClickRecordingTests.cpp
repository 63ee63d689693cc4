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
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::kRecordRate;

constexpr double kLoop = 176400.0; // 8 beats at 120
constexpr int kBeats = 8;

// Where each click starts from `from` on, where it is quiet: a sample
// above the level after at least 2000 quieter ones. A click the recording
// cuts off is left out: its pitch and peak cannot be read.
std::vector<std::size_t> onsets(const std::vector<float>& sound, std::size_t from) {
    constexpr std::size_t kWhole = 1000; // what peakOf and pitchOf read of a click
    std::vector<std::size_t> found;
    std::size_t quiet = 2000;
    for (std::size_t i = from; i + kWhole <= sound.size(); ++i) {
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
// What a take's sound got wrong, a line each; empty when nothing.
using Measure = std::function<std::string(const Take&)>;

// A stream that ran dry left a hole in the sink's monitor, and every later
// frame lies that much later in the recording than on the stream's clock: a
// take that measures wrong where the program counted a dropout is played
// again, up to three times in all. What the last take got wrong comes back.
std::string recordAndMeasure(const Steps& steps, const Measure& measure) {
    std::string problems;
    for (int attempt = 0; attempt < 3; ++attempt) {
        testsupport::Recorder recorder;
        if (!recorder.running()) {
            return "no recorder";
        }
        e2e::ProgramRun program;
        if (!program.waitForWindow()) {
            return program.process().readAllStandardError().toStdString();
        }
        Take take;
        steps(program, recorder, take.marks);
        take.sound = recorder.stop();
        if (program.quit() != 0) {
            return "the program did not end well";
        }
        const QRegularExpressionMatch said =
            QRegularExpression("the sound dropped out (\\d+) times?")
                .match(QString::fromUtf8(program.process().readAllStandardError()));
        take.dropouts = said.hasMatch() ? said.captured(1).toInt() : 0;
        problems = measure(take);
        if (problems.empty() || take.dropouts == 0) {
            break;
        }
        problems += "(the stream dropped out " + std::to_string(take.dropouts) + " times)\n";
    }
    return problems;
}

TEST(RecordedClick, IsOffAtFirstThenTicksOnTheLoopsBeatsWithTheBarsFirstAccented) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    const auto steps = [](e2e::ProgramRun& program, const testsupport::Recorder& recorder,
                          std::vector<std::size_t>& marks) {
        QThread::msleep(1500); // the loop plays, silent: the click is off
        marks.push_back(recorder.samples().size());
        program.key({"F10"});
        QThread::msleep(9500); // more than two passes of the loop
    };
    const auto measure = [](const Take& take) {
        std::ostringstream wrong;
        const std::vector<float>& sound = take.sound;
        const std::size_t pressed = take.marks.at(0);
        if (pressed <= std::size_t(kRecordRate) ||
            testsupport::peak(std::vector<float>(sound.begin(), sound.begin() + pressed)) >=
                0.001f) {
            wrong << "a click before F10\n";
        }
        const std::vector<std::size_t> clicks = onsets(sound, pressed);
        if (clicks.size() < std::size_t(2 * kBeats + 1)) {
            wrong << clicks.size() << " clicks in more than two passes\n";
            return wrong.str();
        }
        // The accented clicks are the bars' first beats: one in every eight.
        std::vector<bool> accented;
        for (std::size_t click : clicks) {
            accented.push_back(pitchOf(sound, click) > 1250.0);
        }
        const auto first =
            std::size_t(std::find(accented.begin(), accented.end(), true) - accented.begin());
        if (first >= std::size_t(kBeats)) {
            wrong << "no accent within the first bar\n";
            return wrong.str();
        }
        double farthest = 0.0;
        for (std::size_t k = first; k < clicks.size(); ++k) {
            const bool barStart = (k - first) % kBeats == 0;
            const double pitch = pitchOf(sound, clicks[k]);
            if (accented[k] != barStart || std::abs(pitch - (barStart ? 1500.0 : 1000.0)) > 100.0) {
                wrong << "click " << k << " at " << pitch << " Hz\n";
            }
            // Beat j of the bar counted from the first accent lies on its
            // frame round(j × L / B) of the loop, on the stream's own frames.
            const double beat = double(k - first);
            const double expected =
                double(clicks[first]) + std::floor(beat / kBeats) * kLoop +
                std::round(std::fmod(beat, double(kBeats)) * kLoop / double(kBeats));
            const double off = std::abs(double(clicks[k]) - expected);
            if (off > 64.0) {
                wrong << "click " << k << " " << off << " frames from its beat\n";
            }
            farthest = std::max(farthest, off);
        }
        if (peakOf(sound, clicks[first]) <= 1.2f * peakOf(sound, clicks[first + 1])) {
            wrong << "the accent is not louder\n";
        }
        ::testing::Test::RecordProperty("clicks", int(clicks.size() - first));
        ::testing::Test::RecordProperty("farthestFromItsBeatFrames", int(farthest));
        return wrong.str();
    };
    EXPECT_EQ(recordAndMeasure(steps, measure), "");
}

// With the count-in and the click on, Space pauses (the clicks stop with
// the loops) and Space resumes: four clicks at the tempo, the first
// accented, and the loop's own beats go on from the beat after the fourth,
// every click a beat from the last on the stream's frames.
TEST(RecordedClick, AResumeCountsInFourBeatsAndTheLoopsBeatsGoOnFromTheNext) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    const auto steps = [](e2e::ProgramRun& program, const testsupport::Recorder& recorder,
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
    };
    const auto measure = [](const Take& take) {
        std::ostringstream wrong;
        const std::vector<float>& sound = take.sound;
        const std::size_t paused = take.marks.at(0);
        const std::size_t resumed = take.marks.at(1);
        if (resumed <= paused || testsupport::peak(std::vector<float>(
                                     sound.begin() + std::ptrdiff_t(paused),
                                     sound.begin() + std::ptrdiff_t(resumed))) >= 0.001f) {
            wrong << "a click while the loops stand still\n";
        }
        const std::vector<std::size_t> clicks = onsets(sound, resumed);
        if (clicks.size() < 8u) {
            wrong << clicks.size() << " clicks after the resume\n";
            return wrong.str();
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const double pitch = pitchOf(sound, clicks[k]);
            if (std::abs(pitch - (k == 0 ? 1500.0 : 1000.0)) > 100.0) {
                wrong << "count-in click " << k << " at " << pitch << " Hz\n";
            }
        }
        double farthest = 0.0;
        for (std::size_t k = 1; k < clicks.size(); ++k) {
            const double off = std::abs(double(clicks[k] - clicks[0]) - double(k) * kLoop / kBeats);
            if (off > 64.0) {
                wrong << "click " << k << " " << off << " frames from its beat\n";
            }
            farthest = std::max(farthest, off);
        }
        ::testing::Test::RecordProperty("farthestFromItsBeatFrames", int(farthest));
        return wrong.str();
    };
    EXPECT_EQ(recordAndMeasure(steps, measure), "");
}

} // namespace
