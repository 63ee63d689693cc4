/*
 * Sends function keys to the view and checks what they do to tempo, grid, beats and loops, reading
 * results from the performance and the first track. Settings live in a temporary folder that is
 * emptied before the view is set up, so no test sees another's remembered grid. Expected frame
 * counts rest on a loop of 8 beats at 120 bpm and 44100 Hz: 8 * 0.5 s * 44100 = 176400.
 */
#include "app/TimingSettings.h"
#include "model/Tempo.h"
#include "performance/Performance.h"
#include "tests/app/ViewFixture.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUndoStack>

namespace {

class TempoKeys : public ViewTest {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // QSettings objects pick up the path when they are constructed, so this must come before
        // the clear and before the base fixture's setup.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
        ViewTest::SetUp();
    }
    void TearDown() override {
        ViewTest::TearDown();
        // Back to the run's own folder: this one goes with the fixture.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           qEnvironmentVariable("XDG_CONFIG_HOME"));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view, k, modifiers);
    }
    Performance& performance() const { return view->performance(); }
    // Removes its directory when the fixture is destroyed, which is after TearDown has run.
    QTemporaryDir folder;
};

TEST_F(TempoKeys, NudgingTheTempoReTimesTheLoopAsOneUndoStep) {
    press("n");
    const unsigned int start = track(0)->noteAt(0)->startTime();
    key(Qt::Key_F7);
    EXPECT_EQ(performance().bpm(), 121.0);
    // A faster tempo shortens the loop: 176400 * 120 / 121 is about 174942 frames, and notes
    // shrink by the same ratio.
    EXPECT_EQ(track(0)->duration(), tempo::scaled(176400, 120.0 / 121.0));
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), tempo::scaled(start, 120.0 / 121.0));
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(performance().bpm(), 120.9);
    key(Qt::Key_F6);
    EXPECT_DOUBLE_EQ(performance().bpm(), 119.9);
    view->undoStack()->undo();
    view->undoStack()->undo();
    view->undoStack()->undo();
    EXPECT_EQ(performance().bpm(), 120.0);
    // Exact on purpose: undo must leave no rounding error from the three rescalings.
    EXPECT_EQ(track(0)->duration(), 176400u);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), start);
    EXPECT_EQ(track(0)->numNotes(), 1u) << "no key of these drops a note";
}

TEST_F(TempoKeys, FourTapsSetTheTempoAndFewerDoNot) {
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_F5);
        QTest::qWait(300);
    }
    EXPECT_EQ(performance().bpm(), 120.0);
    // Needs no wait before it, as the loop already waited after the third tap.
    key(Qt::Key_F5);
    // Taps some 300 ms apart, however late the machine ran them.
    EXPECT_NE(performance().bpm(), 120.0);
    // Taps 300 ms apart mean 200 bpm; delays lower that, and 60 would take gaps of a full second.
    EXPECT_GT(performance().bpm(), 60.0);
    EXPECT_EQ(track(0)->duration(), tempo::loopFrames(performance().bpm(), 8, 44100.0));
}

TEST_F(TempoKeys, TheGridKeyCyclesAndIsRemembered) {
    EXPECT_EQ(performance().grid(), tempo::Grid::Off);
    key(Qt::Key_F8);
    key(Qt::Key_F8);
    key(Qt::Key_F8);
    EXPECT_EQ(performance().grid(), tempo::Grid::Sixteenth);
    EXPECT_EQ(TimingSettings::remembered().grid, tempo::Grid::Sixteenth);
    track(0)->setNextSample(5000 - 512 - 100); // heard 100 frames before the first sixteenth
    press("n");
    // A sixteenth is 176400 / 32 = 5512.5 frames, rounded to 5513; the unsnapped note would start
    // at 4388 + 512 = 4900.
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 5513u);
}

TEST_F(TempoKeys, QuantizingDoublingAndHalvingTheCurrentTrackAreUndoSteps) {
    track(0)->setNextSample(10000);
    press("n"); // at 10512
    key(Qt::Key_F9);
    // The second sixteenth, 2 * 5512.5, is nearer to 10512 than the first.
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 11025u) << "off quantizes to sixteenths";
    key(Qt::Key_F3);
    EXPECT_EQ(track(0)->duration(), 352800u);
    EXPECT_EQ(track(0)->numNotes(), 2u);
    key(Qt::Key_F3, Qt::ShiftModifier);
    key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(track(0)->duration(), 88200u);
    // One undo each for the quantize, the doubling and the two halvings; the note itself stays.
    for (int i = 0; i < 4; ++i) {
        view->undoStack()->undo();
    }
    EXPECT_EQ(track(0)->duration(), 176400u);
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 10512u);
}

TEST_F(TempoKeys, TheBeatsKeysSetTheLengthOfTheNextLoop) {
    key(Qt::Key_F4, Qt::ShiftModifier);
    key(Qt::Key_F4, Qt::ShiftModifier);
    key(Qt::Key_F4, Qt::ShiftModifier);
    key(Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(performance().beats(), 4);
    press("+");
    ASSERT_EQ(view->tracks().size(), 2u);
    // Four beats at 120 bpm are 4 * 0.5 s * 44100 = 88200 frames; the existing loop keeps its
    // length.
    EXPECT_EQ(track(1)->duration(), 88200u);
    EXPECT_EQ(track(0)->duration(), 176400u);
}

} // namespace
