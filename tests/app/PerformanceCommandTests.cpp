/*
 * Pushes note, tempo and loop length commands onto a QUndoStack over a real Performance and checks
 * the frames they leave, then walks back and forth through them. QUndoStack runs a command's
 * redo() as it is pushed, so a push already applies the edit. The expected numbers rest on one
 * track of 176400 frames at 120 bpm whose playhead stands at 20000.
 */
#include "app/PerformanceCommands.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <stk/Stk.h>

namespace {

struct History {
    History() {
        stk::Stk::setSampleRate(44100.0);
        p.setLatencyCompensation(false);
        p.addTrack();
        track().setNextSample(20000);
    }
    Track& track() const { return *p.tracks()[0]; }
    Performance p;
    // Declared after the Performance so that it is destroyed first, while what its commands refer
    // to still exists.
    QUndoStack stack;
};

TEST(TempoCommands, UndoingATempoChangeGivesBackTheLoopAndItsNotes) {
    History h;
    h.stack.push(new AddNoteCommand(h.p, &h.track(), 69));
    ASSERT_EQ(h.track().noteAt(0)->startTime(), 20512u);
    h.stack.push(new TempoCommand(h.p, 90.0));
    EXPECT_EQ(h.p.bpm(), 90.0);
    // The loop keeps its beats, so frames grow by 120/90: 176400 becomes 235200, and the note's
    // 20512 becomes 27349.3, kept as 27349.
    EXPECT_EQ(h.track().duration(), 235200u);
    EXPECT_EQ(h.track().noteAt(0)->startTime(), 27349u);

    h.stack.undo();
    EXPECT_EQ(h.p.bpm(), 120.0);
    EXPECT_EQ(h.track().duration(), 176400u);
    EXPECT_EQ(h.track().noteAt(0)->startTime(), 20512u);
    h.stack.undo();
    EXPECT_EQ(h.track().numNotes(), 0u) << "the note's own step still finds its note";

    h.stack.redo();
    h.stack.redo();
    EXPECT_EQ(h.p.bpm(), 90.0);
    ASSERT_EQ(h.track().numNotes(), 1u);
    EXPECT_EQ(h.track().noteAt(0)->startTime(), 27349u);
}

TEST(TempoCommands, DoublingAndHalvingATrackAreEachOneStep) {
    History h;
    h.stack.push(new AddNoteCommand(h.p, &h.track(), 69));
    h.stack.push(new LoopLengthCommand(h.p, &h.track(), LoopLengthCommand::Change::Double));
    EXPECT_EQ(h.track().duration(), 352800u);
    ASSERT_EQ(h.track().numNotes(), 2u);
    EXPECT_EQ(h.track().noteAt(1)->startTime(), 20512u + 176400u);
    EXPECT_EQ(h.track().nextSample(), 20000u) << "the playhead stays in step";

    // Halving takes 352800 to 176400 and then 88200. The copied note was put at 196912, beyond
    // both, and still counts among the track's notes.
    h.stack.push(new LoopLengthCommand(h.p, &h.track(), LoopLengthCommand::Change::Halve));
    h.stack.push(new LoopLengthCommand(h.p, &h.track(), LoopLengthCommand::Change::Halve));
    EXPECT_EQ(h.track().duration(), 88200u);
    EXPECT_EQ(h.track().numNotes(), 2u);
    EXPECT_EQ(h.track().nextSample(), 20000u);

    h.stack.undo();
    h.stack.undo();
    h.stack.undo();
    EXPECT_EQ(h.track().duration(), 176400u);
    ASSERT_EQ(h.track().numNotes(), 1u);
    EXPECT_EQ(h.track().noteAt(0)->startTime(), 20512u);
}

} // namespace
