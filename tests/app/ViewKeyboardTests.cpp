/*
 * Checks what typed characters and real key presses do to the view's tracks. Most tests hand text
 * straight to the view through press(), while two cover the step before it, from a Qt key event to
 * that text and on into the view. No stream runs, so a playhead stands where setNextSample() puts
 * it and the note times can be worked out exactly. The fixture turns latency compensation off,
 * which places notes 512 frames ahead of the playhead.
 */
#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "model/NoteFrequency.h"

#include <QKeyEvent>

#include <cmath>

namespace {

struct KeyCase {
    const char16_t* text;
    int noteNumber;
};

// Every pitch key of the two rows, with the note number it plays.
constexpr KeyCase kPitchKeys[] = {
    {u"`", 39}, {u"q", 41}, {u"2", 42}, {u"w", 43}, {u"3", 44}, {u"e", 45}, {u"4", 46}, {u"r", 47},
    {u"t", 48}, {u"6", 49}, {u"y", 50}, {u"7", 51}, {u"u", 52}, {u"i", 53}, {u"9", 54}, {u"o", 55},
    {u"0", 56}, {u"p", 57}, {u"-", 58}, {u"[", 59}, {u"]", 60}, {u"z", 60}, {u"s", 61}, {u"x", 62},
    {u"d", 63}, {u"c", 64}, {u"v", 65}, {u"g", 66}, {u"b", 67}, {u"h", 68}, {u"n", 69}, {u"j", 70},
    {u"m", 71}, {u",", 72}, {u"l", 73}, {u".", 74}, {u";", 75}, {u"/", 76},
};

using ViewKeys = ViewTest;

TEST_F(ViewKeys, EveryPitchKeyDropsItsNoteAheadOfThePlayhead) {
    Track* t = track(0);
    unsigned int expected = 0;
    for (const KeyCase& key : kPitchKeys) {
        const QString text = QString::fromUtf16(key.text);
        SCOPED_TRACE(text.toStdString());
        // The playhead is set again for every key, so each note starts at 1000 + 512 = 1512 and,
        // being 1000 frames long, stops at 2512.
        t->setNextSample(1000);
        press(text);
        ASSERT_EQ(t->numNotes(), ++expected);
        const Note* note = t->noteAt(t->numNotes() - 1);
        EXPECT_EQ(note->startTime(), 1512u);
        EXPECT_EQ(note->stopTime(), 2512u);
        EXPECT_NEAR(note->frequency(), noteFrequency(key.noteNumber), 1e-9);
        EXPECT_EQ(note->amplitude(), 1.0);
    }
    // Guards the table itself: a row lost from it would otherwise go unnoticed.
    EXPECT_EQ(std::size(kPitchKeys), 38u);
}

TEST_F(ViewKeys, NIsConcertANearTheLoopsEndTheNoteFoldsToItsStart) {
    Track* t = track(0);
    t->setNextSample(1000);
    press("n");
    EXPECT_NEAR(t->noteAt(0)->frequency(), 440.0, 1e-6);
    // The loop is 176400 frames long: 176000 + 512 = 176512, which folds to 112.
    t->setNextSample(176000);
    press("z");
    EXPECT_EQ(t->noteAt(1)->startTime(), 112u);
    EXPECT_EQ(t->noteAt(1)->stopTime(), 1112u);
    EXPECT_NEAR(t->noteAt(1)->frequency(), 261.63, 0.01);
    // "]" ends the upper row on the same note 60 that "z" starts the lower row with.
    press("]");
    EXPECT_EQ(t->noteAt(2)->frequency(), t->noteAt(1)->frequency());
}

// Capitals are no pitch keys as text. Some of these characters do other things, "a" mutes for one,
// but none may add a note or a track.
TEST_F(ViewKeys, OtherCharactersAddNothing) {
    for (const QString& text :
         {QString("Z"), QString("N"), QString("a"), QString("1"), QString("\u007f"),
          QString(QChar(keytext::kLeftArrow)), QString("")}) {
        press(text);
    }
    EXPECT_EQ(track(0)->numNotes(), 0u);
    EXPECT_EQ(view->tracks().size(), 1u);
}

// Only the first character of a text counts.
TEST_F(ViewKeys, OnlyTheFirstCharacterCounts) {
    // Were the "+" read too, there would be a second track.
    press("n+");
    EXPECT_EQ(view->tracks().size(), 1u);
    EXPECT_EQ(track(0)->numNotes(), 1u);
}

TEST_F(ViewKeys, KeyEventsBecomeTheViewsCharacterText) {
    struct EventCase {
        Qt::Key key;
        QString qtText;
        QString expected;
    };
    // Arrows carry no text in Qt, so they must be told by their key; Delete's own text is likewise
    // replaced by the view's character.
    const EventCase cases[] = {
        {Qt::Key_Up, "", QString(QChar(keytext::kUpArrow))},
        {Qt::Key_Down, "", QString(QChar(keytext::kDownArrow))},
        {Qt::Key_Left, "", QString(QChar(keytext::kLeftArrow))},
        {Qt::Key_Right, "", QString(QChar(keytext::kRightArrow))},
        {Qt::Key_Delete, "\u007f", QString(QChar(keytext::kForwardDelete))},
        {Qt::Key_Backspace, "\b", QString(QChar(keytext::kBackspace))},
        {Qt::Key_N, "n", "n"},
        {Qt::Key_Plus, "+", "+"},
        {Qt::Key_Shift, "", ""}, // a modifier alone has no text
    };
    for (const EventCase& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.qtText);
        EXPECT_EQ(keytext::fromEvent(event), c.expected) << c.key;
    }
}

TEST_F(ViewKeys, RealKeyPressesReachTheView) {
    view->setFocus();
    QTest::keyClick(view, Qt::Key_N);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Right);
    // The order matters: the note lands on the first track, then plus adds a second and makes it
    // current, so the arrow changes the instrument of that one.
    ASSERT_EQ(view->tracks().size(), 2u);
    EXPECT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(track(1)->instrumentID(), 1u);
}

TEST_F(ViewKeys, RightArrowTwiceGivesTheInstrumentBack) {
    const QString right(QChar(keytext::kRightArrow));
    press(right);
    EXPECT_EQ(track(0)->instrumentID(), 1u);
    press(right);
    EXPECT_EQ(track(0)->instrumentID(), 0u);
}

} // namespace
