#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/XTestKeys.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr double kLoopSeconds = 4.0;
constexpr double kRate = 44100.0;

// The first sample from `from` where a pluck starts; two seconds after the
// last one, its tail is far below this.
std::size_t pluckFrom(const std::vector<float>& recorded, double from) {
    return testsupport::firstAbove(recorded, 0.05, std::size_t(std::max(0.0, from)));
}

// Waits until the recording holds a pluck from `from` on, for up to
// `timeoutMs`; its index, or none.
std::size_t waitForPluck(const testsupport::TimedRecorder& recorder, double from, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const std::vector<float> recorded = recorder.samples();
        const std::size_t found = pluckFrom(recorded, from);
        // Far enough behind the recording's end that the pluck is whole.
        if (found + 8192 < recorded.size()) {
            return found;
        }
        QThread::msleep(20);
    }
    return std::size_t(-1);
}

// A loop plays A. Two seconds after the performer hears A come round, they
// press B: B sounds at once, and on the next pass it comes two seconds after
// A again, as it was heard when played, and not one output latency later.
// Timing B against A on the same pass keeps a dropout before it (which
// moves both) out of the figure.
TEST(PlayingInTime, AKeySoundsAtOnceAndAgainWhereTheLoopWasHeardAlongsideIt) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    ASSERT_TRUE(recorder.waitUntilRecording());
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    e2e::XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    QThread::msleep(1000); // the loop plays, silent yet

    const double pressedA = keys.press("n");
    const std::size_t firstA = waitForPluck(recorder, recorder.indexAt(pressedA), 2000);
    ASSERT_NE(firstA, std::size_t(-1)) << "A was not heard";
    const std::size_t passA =
        waitForPluck(recorder, double(firstA) + (kLoopSeconds - 0.2) * kRate, 6000);
    ASSERT_NE(passA, std::size_t(-1)) << "A did not come round";

    while (testsupport::monotonicSeconds() < recorder.timeOf(passA) + 2.0) {
        QThread::usleep(200);
    }
    const double pressedB = keys.press("m");
    const double afterA = pressedB - recorder.timeOf(passA);
    const std::size_t firstB = waitForPluck(recorder, recorder.indexAt(pressedB), 2000);
    ASSERT_NE(firstB, std::size_t(-1)) << "B was not heard after " << recorder.indexAt(pressedB)
                                       << " in " << recorder.samples().size() << " samples";
    const std::size_t nextA =
        waitForPluck(recorder, double(passA) + (kLoopSeconds - 0.2) * kRate, 6000);
    ASSERT_NE(nextA, std::size_t(-1)) << "A did not come round again";
    const std::size_t nextB = waitForPluck(recorder, double(nextA) + 1.5 * kRate, 3000);
    ASSERT_NE(nextB, std::size_t(-1)) << "B did not come round";
    const std::vector<float> recorded = recorder.samples();

    EXPECT_EQ(testsupport::rms(recorded, 0, std::size_t(recorder.indexAt(pressedA))), 0.0)
        << "sound before the first key";
    for (const auto& [name, pressed, heard] :
         {std::tuple{"A", pressedA, firstA}, std::tuple{"B", pressedB, firstB}}) {
        const double keyToSound = recorder.timeOf(heard) - pressed;
        EXPECT_GE(keyToSound, 0.0) << name;
        EXPECT_LT(keyToSound, 0.060) << name << " sounded " << 1000 * keyToSound << " ms late";
    }
    EXPECT_NEAR(testsupport::dominantFrequency(recorded, firstB, firstB + 8192, kRate), 493.9,
                0.02 * 493.9);
    // One loop on, B comes where it was heard against A. A busy event loop
    // delays the key's strike and its stored note alike, so the note is
    // judged against the strike: placed where the loop was heard, it comes
    // back earlier by about the output latency; placed ahead of the playhead
    // it would come back no earlier than the strike sounded.
    const double placed = double(nextB - nextA) / kRate - afterA;
    const double struck = recorder.timeOf(firstB) - pressedB;
    EXPECT_GT(placed, -0.030) << "B came back " << -1000 * placed << " ms early";
    EXPECT_LT(placed, struck - 0.015)
        << "B came back " << 1000 * placed << " ms after where it was heard, its strike "
        << 1000 * struck << " ms after the key";
    EXPECT_NEAR(testsupport::dominantFrequency(recorded, nextB, nextB + 8192, kRate), 493.9,
                0.02 * 493.9);

    EXPECT_EQ(program.quit(), 0);
}

} // namespace
