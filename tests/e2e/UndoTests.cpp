#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <array>

namespace {

using testsupport::kRecordRate;

constexpr std::size_t kLoopFrames = 176400;
constexpr std::size_t kWindow = 8192;
// Short, so that a new strike outweighs the strings still ringing under it.
constexpr std::size_t kPitchWindow = 3072;

struct Played {
    const char* key;
    double frequency;
};

// A performer plays A, F and then a low G, takes the last one back with
// Ctrl+Z, and listens: one loop later A and F come again, the low G does not.
// (Not a low A: ringing an octave under the next pass's A, it would give the
// sum the low A's period, and the pitch of that stretch would be its own.)
TEST(UndoingWhilePlaying, TheRecordingAfterOneLoopHoldsTheTwoNotesLeft) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QThread::msleep(500);

    const std::array<Played, 3> notes = {{{"n", 440.0}, {"v", 349.23}, {"o", 196.0}}};
    std::array<qint64, 3> pressedAt{};
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        pressedAt[i] = clock.elapsed();
        program.key({notes[i].key});
        QThread::msleep(1100);
    }
    program.key({"ctrl+z"});
    QThread::msleep(6000);
    const std::vector<float> recorded = recorder.stop();
    EXPECT_EQ(program.quit(), 0);

    const std::size_t first = testsupport::onset(recorded, 0.02);
    ASSERT_LT(first, recorded.size()) << "nothing was heard";
    // Where each note starts in a loop, from how far apart the keys were pressed.
    const auto start = [&](std::size_t note, std::size_t loop) {
        return first + std::size_t(double(pressedAt[note] - pressedAt[0]) * kRecordRate / 1000.0) +
               loop * kLoopFrames + std::size_t(0.03 * kRecordRate);
    };
    ASSERT_LT(start(2, 1) + kWindow, recorded.size()) << "the recording ended early";
    const auto pitchAt = [&](std::size_t at) {
        return testsupport::dominantFrequency(recorded, at, at + kPitchWindow, kRecordRate);
    };

    // The first pass holds all three; the low G was heard before Ctrl+Z.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NEAR(pitchAt(start(i, 0)), notes[i].frequency, 0.03 * notes[i].frequency)
            << notes[i].key << " in the first pass";
    }
    // The next pass: A and F again...
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(pitchAt(start(i, 1)), notes[i].frequency, 0.03 * notes[i].frequency)
            << notes[i].key << " one loop later";
    }
    // ...and where the low G was, only F's fading tail: no new strike.
    const std::size_t undone = start(2, 1);
    EXPECT_GT(std::abs(pitchAt(undone) - notes[2].frequency), 0.1 * notes[2].frequency)
        << "the undone note was heard";
    const double before = testsupport::rms(recorded, undone - kWindow, undone - kWindow / 2);
    const double after = testsupport::rms(recorded, undone, undone + kWindow / 2);
    EXPECT_LT(after, 1.5 * before) << "the sound grew where the undone note was";
}

} // namespace
