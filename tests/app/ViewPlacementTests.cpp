#include "tests/app/ViewFixture.h"

#include "app/BarLabelPainter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QUndoStack>

#include <string>

namespace {

// Alt with an arrow, as the window gets it.
void altArrow(BV2OpenGLView* view, char arrow) {
    const int key = arrow == 'L'   ? Qt::Key_Left
                    : arrow == 'R' ? Qt::Key_Right
                    : arrow == 'U' ? Qt::Key_Up
                                   : Qt::Key_Down;
    QKeyEvent event(QEvent::KeyPress, key, Qt::AltModifier);
    QCoreApplication::sendEvent(view, &event);
}

struct PlacementCase {
    const char* arrows; // L, R, U, D pressed with Alt, one after another
    float pan;
    float send;
    int steps; // undo steps they made
};

// Alt+Left / Alt+Right pan a quarter, Alt+Down / Alt+Up send a tenth; a
// press at either end changes nothing and is no step.
TEST_F(ViewTest, AltArrowsPanTheCurrentTrackAndSetItsSend) {
    const PlacementCase cases[] = {
        {"L", -0.25f, 0.0f, 1},   {"LL", -0.5f, 0.0f, 2},  {"LLLLLL", -1.0f, 0.0f, 4},
        {"RRRRR", 1.0f, 0.0f, 4}, {"LR", 0.0f, 0.0f, 2},   {"U", 0.0f, 0.1f, 1},
        {"UUU", 0.0f, 0.3f, 3},   {"D", 0.0f, 0.0f, 0},    {"UUUUUUUUUUUU", 0.0f, 1.0f, 10},
        {"UUUD", 0.0f, 0.2f, 4},  {"RUU", 0.25f, 0.2f, 3},
    };
    for (const PlacementCase& c : cases) {
        press("+");
        const int before = view->undoStack()->count();
        for (const char* arrow = c.arrows; *arrow != 0; ++arrow) {
            altArrow(view, *arrow);
        }
        const Track* current = view->tracks().back();
        EXPECT_EQ(current->pan(), c.pan) << c.arrows;
        EXPECT_EQ(current->send(), c.send) << c.arrows;
        EXPECT_EQ(view->undoStack()->count() - before, c.steps) << c.arrows;
        EXPECT_EQ(current->numNotes(), 0u) << c.arrows << " played a note";
    }
    EXPECT_EQ(track(0)->pan(), 0.0f) << "another track moved";
    EXPECT_EQ(track(0)->send(), 0.0f) << "another track's send changed";
    EXPECT_EQ(view->currentTrack(), int(view->tracks().size()) - 1)
        << "Alt+Up / Alt+Down chose another track";
}

// Each press is its own step: undone one by one, back to the middle and dry.
TEST_F(ViewTest, EachPanOrSendPressUndoesOnItsOwn) {
    altArrow(view, 'L');
    altArrow(view, 'L');
    altArrow(view, 'U');
    Track* current = track(0);
    ASSERT_EQ(current->pan(), -0.5f);
    ASSERT_EQ(current->send(), 0.1f);
    view->undoStack()->undo();
    EXPECT_EQ(current->send(), 0.0f);
    EXPECT_EQ(current->pan(), -0.5f);
    view->undoStack()->undo();
    EXPECT_EQ(current->pan(), -0.25f);
    view->undoStack()->undo();
    EXPECT_EQ(current->pan(), 0.0f);
    view->undoStack()->redo();
    EXPECT_EQ(current->pan(), -0.25f);
}

struct LabelCase {
    float pan;
    float send;
    const char* text;
};

// The bar's label shows a place off the middle and a send, briefly.
TEST(BarLabelText, ShowsPanAndSendOnlyWhenSet) {
    const LabelCase cases[] = {
        {0.0f, 0.0f, "string"},
        {-0.5f, 0.0f, "string \u00b7 L50"},
        {1.0f, 0.0f, "string \u00b7 R100"},
        {0.25f, 0.3f, "string \u00b7 R25 \u00b7 rev 30%"},
        {0.0f, 1.0f, "string \u00b7 rev 100%"},
        {-1.0f, 0.1f, "string \u00b7 L100 \u00b7 rev 10%"},
    };
    for (const LabelCase& c : cases) {
        Track track(1000, 0);
        track.setPan(c.pan);
        track.setSend(c.send);
        EXPECT_EQ(barlabel::text(track), QString::fromUtf8(c.text));
    }
}

} // namespace
