#include "app/BarLabelPainter.h"
#include "app/KeyText.h"
#include "audio/Instruments.h"
#include "audio/SoundFont.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "tests/app/ViewFixture.h"

#include <QUndoStack>

#include <cmath>
#include <vector>

namespace {

using ViewPalette = ViewTest;

const QString kPageUp(QChar(keytext::kPageUp));
const QString kPageDown(QChar(keytext::kPageDown));
const QString kRight(QChar(keytext::kRightArrow));

TEST_F(ViewPalette, PageUpStepsThroughEveryInstrumentAndRoundToTheString) {
    std::vector<unsigned int> ids;
    for (unsigned int i = 0; i < instruments::kCount; ++i) {
        press(kPageUp);
        ids.push_back(track(0)->instrumentID());
    }
    for (unsigned int i = 0; i + 1 < instruments::kCount; ++i) {
        EXPECT_EQ(ids[i], i + 1);
    }
    EXPECT_EQ(ids.back(), instruments::kPluckedString);
}

TEST_F(ViewPalette, PageDownFromTheStringGoesToTheLastInstrument) {
    press(kPageDown);
    EXPECT_EQ(track(0)->instrumentID(), instruments::kGeneralMidiDrums);
    press(kPageDown);
    EXPECT_EQ(track(0)->instrumentID(), instruments::kGeneralMidiDrums - 1);
}

TEST_F(ViewPalette, EveryChangeIsOneUndoStep) {
    for (int i = 0; i < 3; ++i) {
        press(kPageUp);
    }
    press(kPageDown);
    EXPECT_EQ(track(0)->instrumentID(), 2u);
    const std::vector<unsigned int> before = {3u, 2u, 1u, 0u};
    for (unsigned int id : before) {
        view->undoStack()->undo();
        EXPECT_EQ(track(0)->instrumentID(), id);
    }
}

TEST_F(ViewPalette, RightFromAGeneralMidiInstrumentGoesToTheString) {
    press(kPageUp);
    press(kPageUp); // the first General MIDI program
    press(kRight);
    EXPECT_EQ(track(0)->instrumentID(), instruments::kPluckedString);
    press(kRight);
    EXPECT_EQ(track(0)->instrumentID(), instruments::kDrumKit);
}

// Once the font is read the track's node has the instrument and the bar
// shows the font's name for it.
TEST_F(ViewPalette, ATrackOnAGeneralMidiProgramPlaysItOnceTheFontIsReadAndIsLabelledByIt) {
    press(kPageUp);
    press(kPageUp);
    ASSERT_EQ(track(0)->instrumentID(), instruments::kFirstProgram);
    view->loadSoundFont(QString::fromStdString(defaultSoundFontPath()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !view->soundFontLoading(); }, 20000));
    TrackSynthesizer* node = tracknodes::nodeOf(*view->performance().synthesizer(), track(0));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->instrument(instruments::kFirstProgram), nullptr);
    EXPECT_TRUE(barlabel::text(*track(0)).startsWith("Yamaha Grand Piano"))
        << barlabel::text(*track(0)).toStdString();
}

struct DrumPress {
    char16_t key;
    int drumNote; // General MIDI's percussion note
};

// On the sound font's drum kit the note keys play the drummer's layout and
// store each drum's note; on a General MIDI program they play notes as ever.
TEST_F(ViewPalette, NoteKeysOnAGeneralMidiDrumTrackStoreTheDrumsOfTheLayout) {
    press(kPageDown); // the last instrument: the sound font's drum kit
    ASSERT_EQ(track(0)->instrumentID(), instruments::kGeneralMidiDrums);
    const DrumPress presses[] = {{u'z', 36}, {u'x', 38}, {u'g', 42}, {u'h', 46},
                                 {u'.', 50}, {u'`', 49}, {u'w', 51}, {u'r', 54}};
    for (const DrumPress& p : presses) {
        const unsigned int before = track(0)->numNotes();
        press(QString(QChar(p.key)));
        ASSERT_EQ(track(0)->numNotes(), before + 1) << char(p.key);
        EXPECT_EQ(track(0)->noteAt(before)->frequency(), noteFrequency(p.drumNote)) << char(p.key);
    }
    press(kPageDown); // the last General MIDI program
    press(QString("z"));
    EXPECT_NEAR(track(0)->noteAt(track(0)->numNotes() - 1)->frequency(), 261.63, 0.01);
}

} // namespace
