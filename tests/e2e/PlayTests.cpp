#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/Screen.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using testsupport::kRecordRate;

constexpr std::size_t kLoopFrames = 176400;

struct Shots {
    std::set<int> playheadColumns; // every column where the red line was seen
    int mostSelectedTint = 0;
    int mostUnselectedGrey = 0;
};

// Pictures of the view's bars, taken for `ms` milliseconds; `bar` picks
// which bar's band (0 the top one) is searched for note colours.
Shots watch(e2e::ProgramRun& program, int ms, int bar) {
    const QRect window = program.geometry();
    // The view fills the window's left side; the library panel is on the right.
    const QRect view(window.left(), window.top(), window.width() - 300, window.height() - 30);
    const QRect band(view.left(), view.top() + 100 * bar + 4, view.width(), 92);
    Shots shots;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const QImage image = e2e::grabScreen();
        const QRect topBar(view.left(), view.top(), view.width(), 100);
        for (int column : e2e::redLineColumns(image, topBar)) {
            shots.playheadColumns.insert(column);
        }
        shots.mostSelectedTint =
            std::max(shots.mostSelectedTint, e2e::selectedTintPixels(image, band));
        shots.mostUnselectedGrey =
            std::max(shots.mostUnselectedGrey, e2e::unselectedNotePixels(image, band));
        QThread::msleep(100);
    }
    return shots;
}

// A performer starts Brindova with the key's note placed ahead of the
// playhead, plays A on the first track and hears it, and hears it again one
// loop later; the bar shows the note in the selected colour and a moving red
// playhead. A new track then takes the top, and the first track's bar shows
// its note in the unselected grey.
TEST(PlayingTheProgram, ANoteIsHeardEveryLoopAndTheBarsShowIt) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program(QString(), {"--compensation=off"});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();

    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QThread::msleep(500);
    program.key({"n"});
    const Shots first = watch(program, 5500, 0);
    const std::vector<float> recorded = recorder.stop();

    const std::size_t heard = testsupport::onset(recorded, 0.02);
    ASSERT_LT(heard, recorded.size()) << "the note was not heard";
    EXPECT_GT(heard, std::size_t(0.3 * kRecordRate)) << "sound before the key was pressed";
    EXPECT_NEAR(
        testsupport::cents(
            testsupport::dominantFrequency(recorded, heard, heard + 8192, kRecordRate), 440.0),
        0.0, 2.0);
    // Silence between the strikes, once the string has died away... and the
    // same note again one loop later.
    const std::size_t again = testsupport::onset(recorded, 0.02, heard + kLoopFrames - 4410);
    ASSERT_LT(again, recorded.size()) << "the note did not come back after one loop";
    EXPECT_NEAR(double(again), double(heard + kLoopFrames), 2048.0);
    EXPECT_NEAR(
        testsupport::cents(
            testsupport::dominantFrequency(recorded, again, again + 8192, kRecordRate), 440.0),
        0.0, 2.0);

    EXPECT_GE(first.playheadColumns.size(), 5u) << "the red playhead line did not move";
    EXPECT_GT(first.mostSelectedTint, 100) << "no note in the selected colour";

    program.key({"plus"});
    QThread::msleep(1500); // the bars glide into place and the colours settle
    const Shots second = watch(program, 4500, 1);
    EXPECT_GT(second.mostUnselectedGrey, 100) << "the older bar's note is not grey";
    EXPECT_LT(second.mostSelectedTint, 20) << "the older bar still has the selected colour";

    EXPECT_EQ(program.quit(), 0);
}

} // namespace
