#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/XTestKeys.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kLoopSeconds = 4.0;

// The first sample from `from` at which a pluck starts; the string's tail a
// loop later is far below this.
std::size_t heardFrom(const std::vector<float>& recorded, double from) {
    return testsupport::firstAbove(recorded, 0.05, std::size_t(std::max(0.0, from)));
}

// Played along with a running loop, a key sounds at once, and its note comes
// back one loop after the moment the key was pressed: where the performer
// heard the loop then, not where the audio thread had got to.
TEST(PlayingInTime, AKeySoundsAtOnceAndAgainWhereTheLoopWasHeard) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    ASSERT_TRUE(recorder.waitUntilRecording());
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    e2e::XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    QThread::msleep(1000); // the loop plays, silent yet

    const double pressed = keys.press("n");
    QThread::msleep(int(1000 * (kLoopSeconds + 1.0)));
    const std::vector<float> recorded = recorder.samples();

    const double keyIndex = recorder.indexAt(pressed);
    ASSERT_GT(keyIndex, 0.0);
    EXPECT_EQ(testsupport::rms(recorded, 0, std::size_t(keyIndex)), 0.0) << "sound before the key";
    const std::size_t struck = heardFrom(recorded, keyIndex);
    ASSERT_LT(struck, recorded.size()) << "the key was not heard";
    const double keyToSound = recorder.timeOf(struck) - pressed;
    EXPECT_GE(keyToSound, 0.0);
    EXPECT_LT(keyToSound, 0.060) << "the key sounded " << 1000 * keyToSound << " ms late";
    EXPECT_NEAR(testsupport::dominantFrequency(recorded, struck, struck + 8192, 44100.0), 440.0,
                0.02 * 440.0);

    // One loop after the key, within what a performer cannot tell apart.
    const std::size_t again = heardFrom(recorded, recorder.indexAt(pressed + kLoopSeconds - 0.1));
    ASSERT_LT(again, recorded.size()) << "the note did not come back";
    const double placed = recorder.timeOf(again) - (pressed + kLoopSeconds);
    EXPECT_NEAR(placed, 0.0, 0.025) << "the note came back " << 1000 * placed << " ms off";
    EXPECT_NEAR(testsupport::dominantFrequency(recorded, again, again + 8192, 44100.0), 440.0,
                0.02 * 440.0);

    EXPECT_EQ(program.quit(), 0);
}

} // namespace
