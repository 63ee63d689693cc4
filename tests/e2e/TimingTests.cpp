#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/XTestKeys.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {

constexpr double kLoopSeconds = 4.0;
constexpr double kRate = 44100.0;

// Where a pluck starts; two seconds after the last one, its tail is far
// below this level.
std::size_t waitForPluck(const testsupport::TimedRecorder& recorder, double from, int timeoutMs) {
    return testsupport::waitForSound(recorder, 0.05, from, timeoutMs);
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

// Keys pressed at known moments while a loop of A plays: on the next pass
// each note comes as far after A as its key came after A was heard, to
// within a millisecond or so; and, placed between the callbacks rather than
// on them, the notes' distances do not all fall on the callback's 256-frame
// steps. After each one is measured it is taken back, so every pass holds
// A and at most one key's note.
TEST(PlayingInTime, NotesLandWhereTheLoopWasHeardBetweenTheCallbacks) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    ASSERT_TRUE(recorder.waitUntilRecording());
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    e2e::XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    QThread::msleep(1000);

    const double pressedA = keys.press("n");
    const std::size_t firstA = waitForPluck(recorder, recorder.indexAt(pressedA), 2000);
    ASSERT_NE(firstA, std::size_t(-1)) << "A was not heard";
    std::size_t passA = waitForPluck(recorder, double(firstA) + (kLoopSeconds - 0.2) * kRate, 6000);
    ASSERT_NE(passA, std::size_t(-1)) << "A did not come round";

    // A pass that ran dry on the way lasts longer than the loop: a key
    // pressed after it was heard later, so its rounds are left out.
    const auto wholePass = [](std::size_t from, std::size_t to) {
        const double frames = double(to - from);
        return std::abs(frames - kLoopSeconds * kRate) <= 4.0;
    };
    constexpr int kKeys = 8;
    std::vector<double> errorsMs;
    std::vector<std::size_t> distances; // from A to each note on its next pass, in frames
    int droppedOut = 0;
    for (int i = 0; i < kKeys; ++i) {
        // Anywhere against the callbacks: the moments step by 0.7 ms.
        const double after = 1.0 + 0.0007 * i;
        while (testsupport::monotonicSeconds() < recorder.timeOf(passA) + after) {
            QThread::usleep(100);
        }
        const double pressed = keys.press("m");
        const double afterA = pressed - recorder.timeOf(passA);
        const std::size_t nextA =
            waitForPluck(recorder, double(passA) + (kLoopSeconds - 0.2) * kRate, 6000);
        ASSERT_NE(nextA, std::size_t(-1)) << "A did not come round after key " << i;
        const std::size_t next =
            waitForPluck(recorder, double(nextA) + (afterA - 0.25) * kRate, 3000);
        ASSERT_NE(next, std::size_t(-1)) << "key " << i << " did not come round";
        program.key({"ctrl+z"}); // the note goes; A plays alone on the next pass
        const std::size_t thenA =
            waitForPluck(recorder, double(nextA) + (kLoopSeconds - 0.2) * kRate, 6000);
        ASSERT_NE(thenA, std::size_t(-1)) << "A did not come round after key " << i;
        if (wholePass(passA, nextA) && wholePass(nextA, thenA)) {
            errorsMs.push_back(1000.0 * (double(next - nextA) / kRate - afterA));
            distances.push_back(next - nextA);
        } else {
            ++droppedOut;
        }
        passA = thenA;
    }
    ASSERT_GE(errorsMs.size(), 4u)
        << droppedOut << " of " << kKeys << " rounds had the output run dry";
    std::vector<double> sorted = errorsMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("where the notes came back against where the loop was heard (ms):");
    for (double error : errorsMs) {
        std::printf(" %+.2f", error);
    }
    std::printf(" (%d rounds with a dropout left out)\n", droppedOut);
    // The key's trip from the X server to the program's main thread comes
    // on top: a millisecond or two on a busy machine. A latency figure a few
    // milliseconds off, as the server's answer alone gave, still fails here.
    EXPECT_NEAR(sorted[sorted.size() / 2], 0.0, 2.5) << "median of the notes' errors";
    for (double error : errorsMs) {
        EXPECT_NEAR(error, 0.0, 3.0);
    }
    // The onsets of two plucks of one pitch lie a sample or two apart at
    // most; on 256-frame steps every distance would.
    const auto onAStep = [](std::size_t distance) {
        const std::size_t off = distance % 256;
        return off <= 3 || off >= 253;
    };
    EXPECT_FALSE(std::all_of(distances.begin(), distances.end(), onAStep));
    EXPECT_EQ(program.quit(), 0);
}

} // namespace
