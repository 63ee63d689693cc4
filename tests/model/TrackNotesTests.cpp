/*
 * Checks that a track keeps its notes in the order they were added, hands them out by index and
 * takes them out by address. addNote reports whether there was room, and numNotes bounds the
 * indices noteAt accepts. The schedule is a second list whose length has to keep up with the
 * notes.
 */
#include "model/Track.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TrackNotes, NewTrackIsEmptyUnselectedAtZero) {
    Track track(176400, 1);
    EXPECT_EQ(track.nextSample(), 0u);
    EXPECT_EQ(track.duration(), 176400u);
    EXPECT_EQ(track.instrumentID(), 1u);
    EXPECT_EQ(track.numNotes(), 0u);
    EXPECT_FALSE(track.selected());
    track.select();
    EXPECT_TRUE(track.selected());
    track.deselect();
    EXPECT_FALSE(track.selected());
}

TEST(TrackNotes, NotesWithTheSameStartAreBothKeptInOrder) {
    Track track(1000, 0);
    track.addNote(10, 20, 100.0, 1.0);
    track.addNote(10, 30, 200.0, 0.5);
    ASSERT_EQ(track.numNotes(), 2u);
    EXPECT_EQ(track.noteAt(0)->frequency(), 100.0);
    EXPECT_EQ(track.noteAt(1)->frequency(), 200.0);
}

TEST(TrackNotes, NoteAtOutsideTheListThrowsOutOfRange) {
    Track track(1000, 0);
    EXPECT_THROW(track.noteAt(0), std::out_of_range);
    // 4000000000 fits a 32-bit unsigned index but would turn negative as a signed one, so a bound
    // checked in signed numbers could let it through.
    EXPECT_THROW(track.noteAt(4000000000u), std::out_of_range);
    track.addNote(1, 2, 100.0, 1.0);
    EXPECT_NO_THROW(track.noteAt(0));
    EXPECT_THROW(track.noteAt(track.numNotes()), std::out_of_range);
}

TEST(TrackNotes, RemoveNoteDeletesOnlyItsOwnNote) {
    Track track(1000, 0);
    track.addNote(1, 2, 100.0, 1.0);
    track.addNote(3, 4, 200.0, 1.0);
    track.addNote(5, 6, 300.0, 1.0);

    Note stranger(3, 4, 200.0, 1.0); // equal fields, but not the track's
    track.removeNote(&stranger);
    EXPECT_EQ(track.numNotes(), 3u);

    // The pointer from noteAt is the track's own note, so this one is found; the notes at 100 and
    // 300 close up to indices 0 and 1.
    track.removeNote(track.noteAt(1));
    ASSERT_EQ(track.numNotes(), 2u);
    EXPECT_EQ(track.noteAt(0)->frequency(), 100.0);
    EXPECT_EQ(track.noteAt(1)->frequency(), 300.0);
}

TEST(TrackNotes, InstrumentIdIsStoredUnchecked) {
    Track track(1000, 0);
    track.setInstrumentID(7);
    EXPECT_EQ(track.instrumentID(), 7u);
}

} // namespace

// A flood of notes fills a track to its bound and no further: the note past
// it is refused and the track keeps exactly the notes it had.
TEST(TrackNotes, AFullTrackRefusesTheNextNoteAndKeepsItsNotes) {
    Track track(176400, 0);
    for (unsigned int i = 0; i < Track::kMaxNotes; ++i) {
        ASSERT_TRUE(track.addNote(i, i + 100, 440.0, 1.0)) << i;
    }
    EXPECT_TRUE(track.full());
    EXPECT_FALSE(track.addNote(5, 105, 220.0, 0.5));
    ASSERT_EQ(track.numNotes(), Track::kMaxNotes);
    // The refused note must be missing from the schedule too, or the two lists would differ by
    // one.
    EXPECT_EQ(track.schedule().size(), std::size_t(Track::kMaxNotes));
    // Each note of the flood starts at its own index, so the last slot shows that the refused
    // note, which starts at 5, took no place.
    EXPECT_EQ(track.noteAt(Track::kMaxNotes - 1)->startTime(), Track::kMaxNotes - 1);

    track.removeNote(track.noteAt(0));
    EXPECT_FALSE(track.full());
    EXPECT_TRUE(track.addNote(5, 105, 220.0, 0.5)) << "room again once a note went";
}
