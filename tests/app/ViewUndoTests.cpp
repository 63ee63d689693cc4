#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "app/PerformanceCommands.h"
#include "audio/TrackSynthesizer.h"

#include <QUndoStack>

#include <functional>
#include <set>
#include <vector>

namespace {

const QString kRight(QChar(keytext::kRightArrow));
const QString kDelete(QChar(keytext::kForwardDelete));

// Everything the performer can see or hear of the project, track by track.
struct TrackState {
    const Track* track;
    unsigned int instrument;
    std::vector<unsigned int> noteStarts;
    float barGoal;
    bool selected;
    float volumeDb;
    bool muted;
    bool operator==(const TrackState&) const = default;
};

void PrintTo(const TrackState& s, std::ostream* os) {
    *os << "{track " << s.track << ", instrument " << s.instrument << ", " << s.noteStarts.size()
        << " notes, bar at " << s.barGoal << ", " << s.volumeDb << " dB"
        << (s.muted ? ", muted" : "") << (s.selected ? ", selected}" : "}");
}

class ViewUndo : public ViewTest {
protected:
    std::vector<TrackState> state() const {
        std::vector<TrackState> tracks;
        for (Track* t : view->tracks()) {
            std::vector<unsigned int> starts;
            for (unsigned int i = 0; i < t->numNotes(); ++i) {
                starts.push_back(t->noteAt(i)->startTime());
            }
            const TrackRenderer* b = bar(t);
            tracks.push_back({t, t->instrumentID(), starts, b ? b->yPosition() : -1.0f,
                              t->selected(), t->volumeDb(), t->muted()});
        }
        return tracks;
    }
    // Each track has exactly one bar, in list order (deletion moves bars by
    // their order), and one node; the order of the sum does not matter.
    void expectTreesMatch() const {
        ASSERT_EQ(view->renderer()->numChildren(), view->tracks().size());
        ASSERT_EQ(view->synthesizer()->numChildren(), view->tracks().size());
        std::set<const Track*> played;
        for (unsigned int i = 0; i < view->tracks().size(); ++i) {
            auto* node = dynamic_cast<TrackSynthesizer*>(view->synthesizer()->childAt(i));
            ASSERT_NE(node, nullptr);
            played.insert(node->track());
            auto* drawn = dynamic_cast<TrackRenderer*>(view->renderer()->childAt(i));
            ASSERT_NE(drawn, nullptr);
            EXPECT_EQ(drawn->track(), view->tracks()[i]);
        }
        EXPECT_EQ(played, std::set<const Track*>(view->tracks().begin(), view->tracks().end()));
    }
    QUndoStack* history() const { return view->undoStack(); }
};

struct UndoCase {
    const char* name;
    int current; // the track current before the action
    std::function<void(ViewTest&)> action;
};

void PrintTo(const UndoCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewUndoEach : public ViewUndo, public ::testing::WithParamInterface<UndoCase> {};

// Three tracks with notes, the middle one on drums; then the action. Undo brings back exactly what
// was there, redo exactly what the action made, and the trees always hold one bar and one node per
// track.
TEST_P(ViewUndoEach, UndoRestoresTheProjectAndRedoTheAction) {
    press("n");
    press("+");
    press("c");
    press(kRight);
    press("+");
    press("v");
    view->setCurrentTrack(GetParam().current);
    history()->clear();
    const auto before = state();
    const int currentBefore = view->currentTrack();

    GetParam().action(*this);
    const auto after = state();
    const int currentAfter = view->currentTrack();
    ASSERT_NE(after, before) << "the action changed nothing";

    history()->undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(view->currentTrack(), currentBefore);
    expectTreesMatch();
    history()->redo();
    EXPECT_EQ(state(), after);
    EXPECT_EQ(view->currentTrack(), currentAfter);
    expectTreesMatch();
    history()->undo();
    EXPECT_EQ(state(), before);
    expectTreesMatch();
}

const UndoCase kUndoCases[] = {
    {"note added", 1, [](ViewTest& t) { t.press("m"); }},
    {"track added", 1, [](ViewTest& t) { t.press("+"); }},
    {"middle track deleted", 1, [](ViewTest& t) { t.press(kDelete); }},
    {"oldest track deleted", 0, [](ViewTest& t) { t.press(kDelete); }},
    {"newest track deleted", 2, [](ViewTest& t) { t.press(kDelete); }},
    {"instrument switched", 1, [](ViewTest& t) { t.press(kRight); }},
    {"louder", 1, [](ViewTest& t) { t.press("k"); }},
    {"softer", 0, [](ViewTest& t) { t.press("f"); }},
    {"muted", 2, [](ViewTest& t) { t.press("a"); }},
    {"project loaded", 1,
     [](ViewTest& t) {
         // A copy of itself: the same music in new tracks; undo brings the old ones.
         const QString archive = t.view->projectArchive();
         t.view->loadProjectArchive(&archive);
     }},
};

INSTANTIATE_TEST_SUITE_P(EachEdit, ViewUndoEach, ::testing::ValuesIn(kUndoCases));

// Actions come back in the order they were made, the last first.
TEST_F(ViewUndo, UndoWalksBackInOrderAndRedoForward) {
    std::vector<std::vector<TrackState>> states{state()};
    for (const QString& key : {QString("n"), QString("+"), QString("k"), QString("z"), QString("a"),
                               kRight, QString("f"), kDelete}) {
        press(key);
        states.push_back(state());
    }
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        history()->undo();
        EXPECT_EQ(state(), states[i - 1]) << "after undoing step " << i;
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        history()->redo();
        EXPECT_EQ(state(), states[i]) << "after redoing step " << i;
    }
}

// A deleted track comes back in step with the loops that played on: a note
// struck at the same moment on both sounds at the same moment.
TEST_F(ViewUndo, ARestoredTrackPlaysInStepWithTheOthers) {
    press("+");
    press("n");
    view->setCurrentTrack(0);
    press(kDelete);
    for (int i = 0; i < 3000; ++i) {
        view->synthesizer()->tick(0.0); // the remaining loop moves on alone
    }
    history()->undo();
    ASSERT_EQ(view->tracks().size(), 2u);
    EXPECT_EQ(track(0)->nextSample(), track(1)->nextSample());
    for (int i = 0; i < 1000; ++i) {
        view->synthesizer()->tick(0.0);
    }
    EXPECT_EQ(track(0)->nextSample(), track(1)->nextSample());
    EXPECT_EQ(view->currentTrack(), 0);
}

// Undoing the note goes through the track's own removal: the schedule the
// sound node reads loses it too.
TEST_F(ViewUndo, AnUndoneNoteIsGoneFromTheSchedule) {
    press("n");
    press("z");
    history()->undo();
    ASSERT_EQ(track(0)->numNotes(), 1u);
    ASSERT_EQ(track(0)->schedule().size(), 1u);
    EXPECT_EQ(track(0)->schedule()[0].note, track(0)->noteAt(0));
    EXPECT_NEAR(track(0)->noteAt(0)->frequency(), 440.0, 1e-6);
}

// A note's step acts on the track it was made for and on the note it placed
// there, whichever track is current when it runs and whatever notes came
// in after it.
TEST_F(ViewUndo, ANoteStepKeepsToItsTrackAndItsNote) {
    press("n"); // the oldest track holds a note already
    press("+");
    auto* step = new AddNoteCommand(view->performance(), track(0), 60);
    press("c"); // the newest track is current and gets a note first
    history()->push(step);
    ASSERT_EQ(track(0)->numNotes(), 2u);
    ASSERT_EQ(track(1)->numNotes(), 1u);
    const Note* placed = track(0)->noteAt(1);
    const unsigned int start = placed->startTime();
    EXPECT_NEAR(placed->frequency(), 261.6255653, 1e-6);

    view->insertNote(64); // more notes, outside the history, on both tracks
    view->setCurrentTrack(0);
    view->insertNote(67);
    view->setCurrentTrack(1);

    history()->undo();
    ASSERT_EQ(track(0)->numNotes(), 2u);
    EXPECT_NEAR(track(0)->noteAt(0)->frequency(), 440.0, 1e-6);
    EXPECT_NEAR(track(0)->noteAt(1)->frequency(), 391.9954360, 1e-6);
    EXPECT_EQ(track(0)->schedule().size(), 2u);
    EXPECT_EQ(track(1)->numNotes(), 2u);

    history()->redo();
    ASSERT_EQ(track(0)->numNotes(), 3u);
    EXPECT_EQ(track(0)->noteAt(2)->startTime(), start);
    EXPECT_NEAR(track(0)->noteAt(2)->frequency(), 261.6255653, 1e-6);
    EXPECT_EQ(track(1)->numNotes(), 2u);
    EXPECT_EQ(view->currentTrack(), 1);

    history()->undo();
    history()->undo(); // the newest track's note
    EXPECT_EQ(track(0)->numNotes(), 2u);
    ASSERT_EQ(track(1)->numNotes(), 1u);
    EXPECT_NEAR(track(1)->noteAt(0)->frequency(), 329.6275569, 1e-6);
}

struct ShortcutCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    unsigned int notesAfter; // one note played, then the shortcut
};

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo what Ctrl+Z took back.
TEST_F(ViewUndo, UndoAndRedoHaveTheirKeys) {
    view->setFocus();
    QTest::keyClick(view, Qt::Key_N);
    const ShortcutCase steps[] = {
        {Qt::Key_Z, Qt::ControlModifier, 0},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_Z, Qt::ControlModifier, 0},
        {Qt::Key_Y, Qt::ControlModifier, 1},
    };
    for (const ShortcutCase& step : steps) {
        QTest::keyClick(view, step.key, step.modifiers);
        EXPECT_EQ(track(0)->numNotes(), step.notesAfter) << step.key << " " << step.modifiers;
    }
}

} // namespace
