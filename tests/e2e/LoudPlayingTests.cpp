// The real program played as loudly as a performer can: sound recorded from
// the test server's monitor, keys pressed through the X server.

#include "app/NoteKeys.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using testsupport::kRecordRate;

// The note keys from `first`, counting round the 38, by X key code (xdotool
// takes a number as a key code), pressed in one go `delayMs` apart.
void pressNoteKeys(std::size_t first, std::size_t count, int delayMs) {
    QStringList arguments = {"key", "--delay", QString::number(delayMs)};
    for (std::size_t i = first; i < first + count; ++i) {
        arguments << QString::number(notekeys::kNoteKeys[i % notekeys::kNoteKeys.size()].xKeyCode);
    }
    e2e::run("xdotool", arguments);
}

// An eight-note chord struck within 100 ms, a new track switched to the drums
// and hit sixteen times, then four more tracks each running through the
// whole key table: the server receives no clipped sample, and no second of
// the recording carries an offset.
TEST(PlayingLoudly, ChordDrumsAndFourDenseTracksNeverClipNorDrift) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();

    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QThread::msleep(500);
    pressNoteKeys(1, 8, 12);
    QThread::msleep(1500);

    program.key({"plus", "Right"});
    for (std::size_t hit = 0; hit < 16; ++hit) {
        pressNoteKeys(5 * hit, 1, 0);
        QThread::msleep(200);
    }

    for (std::size_t track = 0; track < 4; ++track) {
        program.key({"plus"});
        pressNoteKeys(9 * track, notekeys::kNoteKeys.size(), 20);
    }
    QThread::msleep(3000);
    const std::vector<float> recorded = recorder.stop();
    EXPECT_EQ(program.quit(), 0);

    const std::size_t heard = testsupport::onset(recorded, 0.02);
    ASSERT_LT(heard, recorded.size()) << "nothing was heard";
    EXPECT_EQ(testsupport::clippedSamples(recorded), 0u);
    const float loudest = testsupport::peak(recorded);
    EXPECT_GT(loudest, 0.5f) << "the dense tracks should have been loud";
    // An offset put 0.15 to 0.24 into every second. Limited this densely,
    // where the keys land as the machine lets them, a second of plucks and
    // drums keeps a few thousandths of its own (0.002 to 0.0051 seen).
    EXPECT_LE(testsupport::largestSecondMean(recorded, heard, kRecordRate), 0.01);
}

} // namespace
