#include "tests/app/ViewFixture.h"

#include "app/BarLabelPainter.h"
#include "audio/TrackSynthesizer.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <vector>

namespace {

struct MixCase {
    const char* keys; // pressed one after another
    float volumeDb;
    bool muted;
};

// k is louder and f softer by 3 dB, from silent to +6 dB; a mutes and unmutes.
TEST_F(ViewTest, MixKeysStepTheVolumeAndToggleTheMute) {
    const MixCase cases[] = {
        {"k", 3.0f, false},  {"kk", 6.0f, false}, {"kkkk", 6.0f, false},
        {"f", -3.0f, false}, {"kf", 0.0f, false}, {"ffffffffffffffffffff", -60.0f, false},
        {"a", 0.0f, true},   {"aa", 0.0f, false}, {"fa", -3.0f, true},
    };
    for (const MixCase& c : cases) {
        press("+");
        for (const char* key = c.keys; *key != 0; ++key) {
            press(QString(QChar(*key)));
        }
        const Track* current = view->tracks().back();
        EXPECT_EQ(current->volumeDb(), c.volumeDb) << c.keys;
        EXPECT_EQ(current->muted(), c.muted) << c.keys;
        EXPECT_EQ(current->numNotes(), 0u) << c.keys << " played a note";
    }
    EXPECT_EQ(track(0)->volumeDb(), 0.0f) << "another track changed";
}

// On AZERTY the mute key types q: its place, not its letter, counts.
TEST_F(ViewTest, MixKeysCountByTheirPlace) {
    QKeyEvent azertyA(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 38, 0, 0, "q");
    QCoreApplication::sendEvent(view, &azertyA);
    EXPECT_TRUE(track(0)->muted());
    EXPECT_EQ(track(0)->numNotes(), 0u);
}

// Space stops every loop after a short fade and starts them again, in
// step; a track added meanwhile waits with them.
TEST_F(ViewTest, SpacePausesAndResumesEveryLoopInStep) {
    press("+");
    for (int i = 0; i < 999; ++i) {
        view->synthesizer()->tick(0.0);
    }
    press(" ");
    EXPECT_TRUE(view->paused());
    for (unsigned int i = 0; i < TrackSynthesizer::kFadeFrames + 10; ++i) {
        view->synthesizer()->tick(0.0);
    }
    const unsigned int stood = track(0)->nextSample();
    EXPECT_EQ(stood, 999u + TrackSynthesizer::kFadeFrames);
    press("+");
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(view->synthesizer()->tick(0.0), 0.0);
    }
    for (Track* t : view->tracks()) {
        EXPECT_TRUE(t->paused());
        EXPECT_EQ(t->nextSample(), stood);
    }
    press(" ");
    EXPECT_FALSE(view->paused());
    for (int i = 0; i < 500; ++i) {
        view->synthesizer()->tick(0.0);
    }
    for (Track* t : view->tracks()) {
        EXPECT_FALSE(t->paused());
        EXPECT_EQ(t->nextSample(), stood + 500);
    }
}

struct LabelCase {
    unsigned int instrument;
    float volumeDb;
    bool muted;
    const char* text;
};

// The bar's label names the instrument, and the mix when it is not a new track's.
TEST(BarLabelText, ShowsInstrumentVolumeAndMute) {
    const LabelCase cases[] = {
        {0, 0.0f, false, "string"},
        {1, 0.0f, false, "drums"},
        {0, -3.0f, false, "string \u00b7 -3 dB"},
        {1, 6.0f, true, "drums \u00b7 +6 dB \u00b7 muted"},
        {0, -60.0f, false, "string \u00b7 silent"},
        {0, 0.0f, true, "string \u00b7 muted"},
    };
    for (const LabelCase& c : cases) {
        Track track(1000, c.instrument);
        track.setVolumeDb(c.volumeDb);
        track.setMuted(c.muted);
        EXPECT_EQ(barlabel::text(track), QString::fromUtf8(c.text));
    }
}

} // namespace
