#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "model/NoteFrequency.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <cmath>

namespace {

// A key event as the X11 platform delivers it: the key's X key code as its
// native scan code, and whether the keyboard's auto-repeat sent it.
void sendKey(QWidget* to, Qt::Key key, const QString& text, quint32 xKeyCode,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, xKeyCode, 0, 0, text, autoRepeat);
    QCoreApplication::sendEvent(to, &event);
}

// What the performance looks like after a key, in the terms the rules speak of.
struct Outcome {
    std::size_t tracks;
    unsigned int notesOnFirst;
    int current;
    unsigned int instrumentOfFirst;
    bool operator==(const Outcome&) const = default;
};

struct KeyRuleCase {
    const char* name;
    Qt::Key key;
    const char16_t* text;
    quint32 xKeyCode;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    Outcome after; // starting from two tracks, the first current
};

void PrintTo(const KeyRuleCase& c, std::ostream* os) {
    *os << c.name;
}

const Outcome kUnchanged{2, 0, 0, 0};

// Held keys repeat only the moves between tracks; a modifier makes any key a
// shortcut, never a note or a command; Shift plays the same note.
const KeyRuleCase kKeyRules[] = {
    {"repeated n", Qt::Key_N, u"n", 57, Qt::NoModifier, true, kUnchanged},
    {"repeated plus", Qt::Key_Plus, u"+", 21, Qt::ShiftModifier, true, kUnchanged},
    {"repeated keypad plus", Qt::Key_Plus, u"+", 86, Qt::KeypadModifier, true, kUnchanged},
    {"repeated delete", Qt::Key_Delete, u"\u007f", 119, Qt::NoModifier, true, kUnchanged},
    {"repeated right", Qt::Key_Right, u"", 114, Qt::NoModifier, true, kUnchanged},
    {"repeated up", Qt::Key_Up, u"", 111, Qt::NoModifier, true, {2, 0, 1, 0}},
    {"first n", Qt::Key_N, u"n", 57, Qt::NoModifier, false, {2, 1, 0, 0}},
    {"first plus", Qt::Key_Plus, u"+", 21, Qt::ShiftModifier, false, {3, 0, 2, 0}},
    {"first delete", Qt::Key_Delete, u"\u007f", 119, Qt::NoModifier, false, {1, 0, 0, 0}},
    {"first right", Qt::Key_Right, u"", 114, Qt::NoModifier, false, {2, 0, 0, 1}},
    {"shift n", Qt::Key_N, u"N", 57, Qt::ShiftModifier, false, {2, 1, 0, 0}},
    {"ctrl n", Qt::Key_N, u"\u000e", 57, Qt::ControlModifier, false, kUnchanged},
    {"alt n", Qt::Key_N, u"n", 57, Qt::AltModifier, false, kUnchanged},
    {"meta n", Qt::Key_N, u"n", 57, Qt::MetaModifier, false, kUnchanged},
    {"ctrl plus", Qt::Key_Plus, u"+", 21, Qt::ControlModifier | Qt::ShiftModifier, false,
     kUnchanged},
    {"alt right", Qt::Key_Right, u"", 114, Qt::AltModifier, false, kUnchanged},
    {"ctrl delete", Qt::Key_Delete, u"\u007f", 119, Qt::ControlModifier, false, kUnchanged},
};

class ViewKeyRules : public ViewTest, public ::testing::WithParamInterface<KeyRuleCase> {};

TEST_P(ViewKeyRules, KeyChangesThePerformanceOnlyAsTheRulesSay) {
    const KeyRuleCase& c = GetParam();
    press("+");
    view->setCurrentTrack(0);
    sendKey(view, c.key, QString::fromUtf16(c.text), c.xKeyCode, c.modifiers, c.autoRepeat);
    const Outcome seen{view->tracks().size(), track(0)->numNotes(), view->currentTrack(),
                       track(0)->instrumentID()};
    EXPECT_EQ(seen, c.after) << "tracks " << seen.tracks << ", notes " << seen.notesOnFirst
                             << ", current " << seen.current << ", instrument "
                             << seen.instrumentOfFirst;
}

INSTANTIATE_TEST_SUITE_P(HeldAndModifiedKeys, ViewKeyRules, ::testing::ValuesIn(kKeyRules));

using ViewKeyPlaces = ViewTest;

// Holding n for a second and a half sends one press and some twenty repeats:
// one note.
TEST_F(ViewKeyPlaces, AHeldNoteKeyAddsOneNote) {
    sendKey(view, Qt::Key_N, "n", 57);
    for (int i = 0; i < 23; ++i) {
        sendKey(view, Qt::Key_N, "n", 57, Qt::NoModifier, true);
    }
    EXPECT_EQ(track(0)->numNotes(), 1u);
}

// Up repeats through the tracks when held, from the oldest to the newest.
TEST_F(ViewKeyPlaces, AHeldUpArrowWalksUpTheTracks) {
    press("+");
    press("+");
    view->setCurrentTrack(0);
    sendKey(view, Qt::Key_Up, "", 111);
    sendKey(view, Qt::Key_Up, "", 111, Qt::NoModifier, true);
    EXPECT_EQ(view->currentTrack(), 2);
    sendKey(view, Qt::Key_Down, "", 116, Qt::NoModifier, true);
    EXPECT_EQ(view->currentTrack(), 1);
}

// Key events without a place (a synthetic one, another platform) fall back
// to their character: q plays F, a plays nothing.
TEST_F(ViewKeyPlaces, WithoutAKeyCodeTheCharacterCounts) {
    sendKey(view, Qt::Key_Q, "q", 0);
    sendKey(view, Qt::Key_A, "a", 0);
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_NEAR(track(0)->noteAt(0)->frequency(), noteFrequency(41), 1e-9);
}

} // namespace
