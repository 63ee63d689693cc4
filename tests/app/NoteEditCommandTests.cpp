// The notes the mouse places, takes out and moves, as steps of the undo
// history over a real Performance (no stream): each is one step, and the
// history still finds every note however often the notes were made anew.

#include "app/PerformanceCommands.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <stk/Stk.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct History {
    History() {
        stk::Stk::setSampleRate(44100.0);
        p.setLatencyCompensation(false);
        p.addTrack();
        track().setNextSample(20000);
    }
    Track& track() const { return *p.tracks()[0]; }
    std::vector<unsigned int> starts() const {
        std::vector<unsigned int> s;
        for (unsigned int i = 0; i < track().numNotes(); ++i) {
            s.push_back(track().noteAt(i)->startTime());
        }
        return s;
    }
    Performance p;
    QUndoStack stack;
};

TEST(NoteEdits, APlacedNoteIsAsLongAsAKeysAndStandsWhereItWasPut) {
    History h;
    h.stack.push(new PlaceNoteCommand(h.p, &h.track(), 44100, 64));
    ASSERT_EQ(h.track().numNotes(), 1u);
    const Note& note = *h.track().noteAt(0);
    EXPECT_EQ(note.startTime(), 44100u);
    EXPECT_EQ(note.stopTime(), 45100u);
    EXPECT_EQ(note.frequency(), noteFrequency(64));
    EXPECT_EQ(h.track().schedule().size(), 1u) << "the audio thread's schedule holds it";
    h.stack.undo();
    EXPECT_EQ(h.track().numNotes(), 0u);
    EXPECT_EQ(h.track().schedule().size(), 0u);
}

TEST(NoteEdits, AFullTrackTakesNoPlacedNoteAndLeavesNoStep) {
    History h;
    for (unsigned int i = 0; i < Track::kMaxNotes; ++i) {
        h.track().addNote(i, i + 1, 440.0, 1.0);
    }
    h.stack.push(new PlaceNoteCommand(h.p, &h.track(), 100, 60));
    EXPECT_EQ(h.stack.count(), 0);
}

TEST(NoteEdits, AMovedNoteKeepsItsLengthAndStrengthAcrossTheLoopsEnd) {
    History h;
    h.track().addNote(1000, 3000, noteFrequency(60), 0.5);
    h.stack.push(
        new MoveNoteCommand(h.p, &h.track(), *h.track().noteAt(0), 175400, noteFrequency(67)));
    ASSERT_EQ(h.track().numNotes(), 1u);
    const Note& moved = *h.track().noteAt(0);
    EXPECT_EQ(moved.startTime(), 175400u);
    EXPECT_EQ(moved.stopTime(), 1000u) << "folded past the end";
    EXPECT_EQ(moved.frequency(), noteFrequency(67));
    EXPECT_EQ(moved.amplitude(), 0.5);
    h.stack.undo();
    ASSERT_EQ(h.track().numNotes(), 1u);
    EXPECT_EQ(h.track().noteAt(0)->startTime(), 1000u);
    EXPECT_EQ(h.track().noteAt(0)->stopTime(), 3000u);
    EXPECT_EQ(h.track().noteAt(0)->frequency(), noteFrequency(60));
    h.stack.redo();
    EXPECT_EQ(h.starts(), (std::vector<unsigned int>{175400}));
}

// A key's note taken out by the mouse and put back is a new object; the
// key's step used to look for the old one and leave the note behind.
TEST(NoteEdits, AKeysNoteTakenOutAndPutBackIsStillUndoneByItsOwnStep) {
    History h;
    h.stack.push(new AddNoteCommand(h.p, &h.track(), 69));
    h.stack.push(new RemoveNoteCommand(h.p, &h.track(), *h.track().noteAt(0)));
    EXPECT_EQ(h.track().numNotes(), 0u);
    // The freed note's memory goes to another note, as it would to any
    // allocation in a running program.
    const auto elsewhere = std::make_unique<Note>(1, 2, 3.0, 4.0);
    h.stack.undo();
    ASSERT_EQ(h.track().numNotes(), 1u);
    h.stack.undo();
    EXPECT_EQ(h.track().numNotes(), 0u);
    h.stack.redo();
    h.stack.redo();
    EXPECT_EQ(h.track().numNotes(), 0u);
}

TEST(NoteEdits, EachEditIsOneStepAndTheHistoryWalksThroughThemAll) {
    History h;
    h.stack.push(new PlaceNoteCommand(h.p, &h.track(), 1000, 60));
    h.stack.push(new PlaceNoteCommand(h.p, &h.track(), 2000, 62));
    h.stack.push(
        new MoveNoteCommand(h.p, &h.track(), *h.track().noteAt(0), 5000, noteFrequency(64)));
    h.stack.push(new RemoveNoteCommand(h.p, &h.track(), *h.track().noteAt(0)));
    EXPECT_EQ(h.stack.count(), 4);
    EXPECT_EQ(h.starts(), (std::vector<unsigned int>{5000}));
    const std::vector<std::vector<unsigned int>> back = {{2000, 5000}, {2000, 1000}, {1000}, {}};
    for (const auto& expected : back) {
        h.stack.undo();
        auto now = h.starts();
        std::sort(now.begin(), now.end());
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(now, sorted);
    }
    for (int i = 0; i < 4; ++i) {
        h.stack.redo();
    }
    EXPECT_EQ(h.starts(), (std::vector<unsigned int>{5000}));
}

} // namespace
