// A Link peer's tempo re-times the project outside the history, as the
// follower does it: every step made before still undoes and redoes what it
// did, at the frames the peer's re-times moved the tracks to.

#include "app/KeyText.h"
#include "app/PerformanceCommands.h"
#include "model/NoteFrequency.h"
#include "model/Tempo.h"
#include "performance/Performance.h"
#include "tests/app/ViewFixture.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// The forward delete key as the one-character text that press() takes; the "a track deleted" step
// sends it.
const QString kDelete(QChar(keytext::kForwardDelete));

// Each track's duration and its notes, in start order, as the ear meets them.
using Loops = std::vector<tempo::LoopNotes>;

// Compares track by track, in track order, but takes the notes of each track as a sorted
// collection, so a note that an undo puts back at another index still counts as the same. Times
// and frequencies must match exactly, and two equal notes do not match one.
bool sameLoops(const Loops& a, const Loops& b) {
    const auto key = [](const Note& n) {
        return std::make_tuple(n.startTime(), n.stopTime(), n.frequency(), n.amplitude());
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].duration != b[i].duration || a[i].notes.size() != b[i].notes.size()) {
            return false;
        }
        std::vector<std::tuple<unsigned, unsigned, double, double>> x, y;
        for (const Note& n : a[i].notes) {
            x.push_back(key(n));
        }
        for (const Note& n : b[i].notes) {
            y.push_back(key(n));
        }
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Writes loops for a failure message, a bracket for each track: a loop of 176400 frames with one
// note reads "[176400: 10000-12000]". Pitch and amplitude are left out, so loops that differ only
// in those print alike.
std::string describe(const Loops& loops) {
    std::string s;
    for (const tempo::LoopNotes& loop : loops) {
        s += "[" + std::to_string(loop.duration) + ":";
        for (const Note& n : loop.notes) {
            s += " " + std::to_string(n.startTime()) + "-" + std::to_string(n.stopTime());
        }
        s += "]";
    }
    return s;
}

// Gives each test two known loops, settings of its own and an empty history, and moves snapshots
// of the loops as a peer's tempo should move the tracks.
class PeerTempo : public ViewTest {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The path only counts for QSettings objects made after it is set, so this comes before
        // the base class's SetUp.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
        ViewTest::SetUp();
        // Two loops of notes, the first current; the second's note crosses
        // the loop's end.
        track(0)->setNextSample(10000);
        press("n");
        // A key's note starts at the playhead, so setting the next sample places the note.
        track(0)->setNextSample(90001);
        press("d");
        press("+");
        // 400 frames before the end of a loop of 176400, which is eight beats at 120 BPM.
        track(1)->setNextSample(176000);
        press("j");
        // "+" made track 1 current; the steps that work by key are to act on track 0.
        view->performance().setCurrentTrack(0);
        view->undoStack()->clear(); // the steps under test come after these
    }
    Performance& performance() const { return view->performance(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view, k, modifiers);
    }
    // A snapshot by value: later re-times and undos do not change it, only peerSweep does when it
    // is handed over.
    Loops loops() const {
        Loops all;
        for (const Track* t : view->tracks()) {
            all.push_back(tempo::notesOf(*t));
        }
        return all;
    }
    // What the follower does for each tempo of a peer's sweep; what the
    // tracks then hold is `expected` moved by the same steps.
    void peerSweep(const std::vector<double>& tempos, std::vector<Loops*> expected) {
        for (double bpm : tempos) {
            // Read before the re-time, which changes bpm(). The ratio is old over new: from 120 to
            // 125 it is 0.96, so a loop of 176400 frames becomes 169344.
            const double ratio = performance().bpm() / bpm;
            performance().retimeOutsideHistory(bpm);
            for (Loops* loops : expected) {
                for (tempo::LoopNotes& loop : *loops) {
                    // Moved once for each tempo, not once for the whole sweep, so the rounding to
                    // frames adds up as it does in the tracks.
                    loop = tempo::retimed(loop, ratio);
                }
            }
        }
    }
    QTemporaryDir folder;
};

struct StepCase {
    const char* name;
    std::function<void(PeerTempo&)> step;
};

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class EachStepBeforeAPeer : public PeerTempo, public ::testing::WithParamInterface<StepCase> {};

// Snapshots from both sides of the step are swept along with the tracks, so each undo and redo is
// compared with frames at the peer's latest tempo.
TEST_P(EachStepBeforeAPeer, UndoesAndRedoesAtThePeersFrames) {
    Loops before = loops();
    GetParam().step(*this);
    ASSERT_EQ(view->undoStack()->count(), 1) << "the step is one step of the history";
    Loops after = loops();
    // A step that did nothing would pass all the checks below.
    ASSERT_FALSE(sameLoops(before, after));

    // A sweep of a few re-times, each rounded to a frame, as a peer's comes.
    peerSweep({123.4, 127.0}, {&before, &after});
    EXPECT_EQ(view->undoStack()->count(), 1) << "a peer's tempo is no step of its own";
    ASSERT_TRUE(sameLoops(loops(), after)) << describe(loops()) << " vs " << describe(after);
    view->undoStack()->undo();
    EXPECT_TRUE(sameLoops(loops(), before)) << describe(loops()) << " vs " << describe(before);

    // Undone, and the peer goes on before the redo.
    peerSweep({131.7, 129.3}, {&before, &after});
    // The step was undone during the second sweep, so its redo has to land on frames that it has
    // never held itself.
    view->undoStack()->redo();
    EXPECT_TRUE(sameLoops(loops(), after)) << describe(loops()) << " vs " << describe(after);
    view->undoStack()->undo();
    EXPECT_TRUE(sameLoops(loops(), before)) << describe(loops()) << " vs " << describe(before);
    // Undo and redo of a step that is no tempo change leave the tempo at the last of the peer's.
    EXPECT_EQ(performance().bpm(), 129.3);
}

const StepCase kSteps[] = {
    {"a note struck by a key", [](PeerTempo& t) { t.press("g"); }},
    {"a note placed by the mouse",
     [](PeerTempo& t) {
         // push() runs the command's redo at once and the stack owns the command from then on.
         t.view->undoStack()->push(new PlaceNoteCommand(t.performance(), t.track(0), 30011, 64));
     }},
    {"a note taken out by the mouse",
     [](PeerTempo& t) {
         t.view->undoStack()->push(
             new RemoveNoteCommand(t.performance(), t.track(0), *t.track(0)->noteAt(1)));
     }},
    {"a note moved by the mouse",
     [](PeerTempo& t) {
         t.view->undoStack()->push(new MoveNoteCommand(
             t.performance(), t.track(0), *t.track(0)->noteAt(0), 70001, noteFrequency(67)));
     }},
    {"a note moved across the loop's end",
     [](PeerTempo& t) {
         t.view->undoStack()->push(new MoveNoteCommand(
             t.performance(), t.track(1), *t.track(1)->noteAt(0), 176300, noteFrequency(60)));
     }},
    {"a track quantized", [](PeerTempo& t) { t.key(Qt::Key_F9); }},
    {"a track doubled", [](PeerTempo& t) { t.key(Qt::Key_F3); }},
    {"a track halved", [](PeerTempo& t) { t.key(Qt::Key_F3, Qt::ShiftModifier); }},
    {"a track added", [](PeerTempo& t) { t.press("+"); }},
    {"a track deleted", [](PeerTempo& t) { t.press(kDelete); }},
};

INSTANTIATE_TEST_SUITE_P(Steps, EachStepBeforeAPeer, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& step) {
                             // Test names may hold only letters, digits and underscores: "a track
                             // added" becomes "a_track_added". Names in kSteps must stay distinct
                             // after this.
                             std::string name = step.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     // isalnum is undefined for negative values, which a plain
                                     // char can hold.
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

// F7 raises the tempo by one. The first undo goes from 126 to the peer's 125, the second takes out
// the note that was struck at 120, and the redos bring both back.
TEST_F(PeerTempo, ALocalTempoChangeAfterAPeersIsStillOneStepBackToThePeersTempo) {
    Loops before = loops();
    press("g");
    Loops noted = loops();
    peerSweep({125.0}, {&before, &noted});
    const Loops peers = loops();
    key(Qt::Key_F7);
    EXPECT_EQ(performance().bpm(), 126.0);
    view->undoStack()->undo();
    EXPECT_EQ(performance().bpm(), 125.0);
    EXPECT_TRUE(sameLoops(loops(), peers)) << "exactly as the peer left it";
    view->undoStack()->undo();
    EXPECT_TRUE(sameLoops(loops(), before)) << describe(loops()) << " vs " << describe(before);
    view->undoStack()->redo();
    view->undoStack()->redo();
    EXPECT_EQ(performance().bpm(), 126.0);
}

// The tempo goes from 120 to 121 by F7, then to 125 by the peer. Undoing the F7 step restores 120,
// not 124.
TEST_F(PeerTempo, UndoingALocalTempoChangeMadeBeforeAPeersGoesBackToItsOwnTempo) {
    const Loops before = loops();
    press("g");
    const Loops noted = loops();
    key(Qt::Key_F7);
    // No snapshot is moved: after the undo the tracks are expected at the frames they had at 120
    // BPM.
    peerSweep({125.0}, {});
    view->undoStack()->undo();
    EXPECT_EQ(performance().bpm(), 120.0) << "as without a peer: the tempo before the step";
    EXPECT_TRUE(sameLoops(loops(), noted));
    view->undoStack()->undo();
    EXPECT_TRUE(sameLoops(loops(), before)) << describe(loops()) << " vs " << describe(before);
}

} // namespace
