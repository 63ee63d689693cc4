/*
 * Checks that a track keeps note times and its playhead inside its loop by taking them modulo the
 * duration. Notes go in through addNote and are read back; the playhead is set directly or
 * advanced one frame at a time. A duration of zero has no valid frame, and zero is expected
 * throughout.
 */
#include "model/Track.h"

#include <gtest/gtest.h>

namespace {

struct FoldCase {
    unsigned int duration;
    unsigned int start;
    unsigned int stop;
    unsigned int foldedStart;
    unsigned int foldedStop;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FoldCase; without it a failing case would be shown as raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << "duration " << c.duration << ", " << c.start << " to " << c.stop;
}

class TrackFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(TrackFolding, AddNoteFoldsStartAndStopEachOnItsOwn) {
    const FoldCase c = GetParam();
    Track track(c.duration, 0);
    track.addNote(c.start, c.stop, 440.0, 1.0);
    ASSERT_EQ(track.numNotes(), 1u);
    EXPECT_EQ(track.noteAt(0)->startTime(), c.foldedStart);
    EXPECT_EQ(track.noteAt(0)->stopTime(), c.foldedStop);
    EXPECT_EQ(track.noteAt(0)->frequency(), 440.0);
    EXPECT_EQ(track.noteAt(0)->amplitude(), 1.0);
}

// 1805 % 900 = 5 while stop 10 is untouched, so a fold of one end does not shift the other. The
// last row would divide by zero if the modulo were taken unguarded.
INSTANTIATE_TEST_SUITE_P(Cases, TrackFolding,
                         ::testing::Values(FoldCase{900, 950, 980, 50, 80},
                                           FoldCase{900, 850, 950, 850, 50}, // stop below start
                                           FoldCase{900, 900, 1800, 0, 0},
                                           FoldCase{900, 1805, 10, 5, 10},
                                           FoldCase{176400, 176512, 177512, 112, 1112},
                                           FoldCase{1, 4000000000u, 7, 0, 0},
                                           FoldCase{0, 5, 4000000000u, 0, 0})); // no frames

TEST(TrackPlayhead, SetNextSampleFolds) {
    Track track(900, 0);
    track.setNextSample(900);
    EXPECT_EQ(track.nextSample(), 0u);
    track.setNextSample(2 * 900 + 3);
    EXPECT_EQ(track.nextSample(), 3u);
    track.setNextSample(0);
    EXPECT_EQ(track.nextSample(), 0u);
}

TEST(TrackPlayhead, AdvanceWrapsAtTheEndAndComesBackAfterOneLoop) {
    Track track(900, 0);
    track.setNextSample(899);
    track.advanceNextSample();
    EXPECT_EQ(track.nextSample(), 0u);

    // Starting mid-loop puts the wrap inside the run: 483 steps reach 0, and the remaining 417
    // lead back to the start.
    track.setNextSample(417);
    for (unsigned int i = 0; i < 900; ++i) {
        track.advanceNextSample();
        ASSERT_LT(track.nextSample(), 900u);
    }
    EXPECT_EQ(track.nextSample(), 417u);
}

TEST(TrackPlayhead, ZeroDurationLeavesThePlayheadAtZero) {
    Track track;
    track.setNextSample(12345);
    EXPECT_EQ(track.nextSample(), 0u);
    track.advanceNextSample();
    EXPECT_EQ(track.nextSample(), 0u);
}

} // namespace
