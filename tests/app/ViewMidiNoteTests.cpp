/*
 * Checks that playNote(), given a note number and an amplitude, stores its note as a pitch key
 * would: on the current track, 512 frames ahead of the playhead and 1000 frames long. With no
 * track left, the call must do nothing.
 */
#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "model/NoteFrequency.h"

#include <cmath>

namespace {

using ViewMidiNotes = ViewTest;

// A keyboard's note takes a key's path: the current track, just ahead of its
// playhead, with the keyboard's velocity as its amplitude.
TEST_F(ViewMidiNotes, ANoteGoesWhereAKeysNoteGoesWithItsOwnAmplitude) {
    press("+");
    ASSERT_EQ(view->currentTrack(), 1);
    // Notes 0 and 127 are the ends of MIDI's range, and 1/127 is its softest sounding velocity.
    const struct {
        int number;
        double amplitude;
    } played[] = {{69, 1.0}, {0, 1.0 / 127.0}, {127, 64.0 / 127.0}};
    Track* t = track(1);
    for (const auto& note : played) {
        t->setNextSample(1000);
        view->playNote(note.number, note.amplitude);
        const Note* stored = t->noteAt(t->numNotes() - 1);
        EXPECT_EQ(stored->startTime(), 1512u);
        EXPECT_EQ(stored->stopTime(), 2512u);
        EXPECT_NEAR(stored->frequency(), noteFrequency(note.number), 1e-9);
        EXPECT_EQ(stored->amplitude(), note.amplitude);
    }
    EXPECT_EQ(t->numNotes(), std::size(played));
    EXPECT_EQ(track(0)->numNotes(), 0u) << "only the current track takes the notes";
}

TEST_F(ViewMidiNotes, WithoutATrackANoteIsLetGo) {
    // Forward delete removes the fixture's one track.
    press(QString(QChar(keytext::kForwardDelete)));
    ASSERT_TRUE(view->tracks().empty());
    view->playNote(60, 1.0);
    EXPECT_TRUE(view->tracks().empty());
}

} // namespace
