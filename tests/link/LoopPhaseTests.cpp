// Where a loop stands against the session's grid, and the moves that put it
// on the grid.

#include "link/LoopPhase.h"

#include <gtest/gtest.h>

namespace {

// Checks, with fixed numbers and no session running, the arithmetic that brings a playhead onto
// the grid. Distances and shifts are signed: a positive one moves the loop forward, a negative one
// back. The sign that beatsOff gives is kept by framesOf, and moved takes it as its shift and
// folds the result into the loop.
TEST(LoopPhase, ALoopHoldsTheWholeBeatsNearestItsFrames) {
    EXPECT_EQ(loopphase::loopBeats(176400, 22050.0), 8);
    EXPECT_EQ(loopphase::loopBeats(176399, 22050.0), 8); // a loop re-timed to a frame less
    EXPECT_EQ(loopphase::loopBeats(88200, 22050.0), 4);
    EXPECT_EQ(loopphase::loopBeats(100, 22050.0), 1); // never less than one
}

// Neither a longer loop (16) nor one that doesn't divide the project's beats (3) brings in its own
// length.
TEST(LoopPhase, AHalvedLoopKeepsToItsOwnLengthAndAnyOtherToTheProjects) {
    EXPECT_EQ(loopphase::quantum(8, 8), 8);
    EXPECT_EQ(loopphase::quantum(4, 8), 4);
    EXPECT_EQ(loopphase::quantum(16, 8), 8);
    EXPECT_EQ(loopphase::quantum(3, 8), 8);
}

struct OffCase {
    const char* name;
    double loopBeat;
    double sessionPhase;
    int quantum;
    // Beats the loop has to move to meet the session, so positive when it is behind.
    double off;
};

class BeatsOff : public testing::TestWithParam<OffCase> {};

TEST_P(BeatsOff, GoesTheShorterWayRoundTheBar) {
    const OffCase& c = GetParam();
    EXPECT_NEAR(loopphase::beatsOff(c.loopBeat, c.sessionPhase, c.quantum), c.off, 1e-12);
}

// From 7.5 to 0.5 is -7 beats, which folds to 1. Half a bar is as far either way and comes out as
// -4, never 4.
INSTANTIATE_TEST_SUITE_P(, BeatsOff,
                         testing::Values(OffCase{"OnTheGrid", 3.0, 3.0, 8, 0.0},
                                         OffCase{"ALittleBehind", 2.75, 3.0, 8, 0.25},
                                         OffCase{"ALittleAhead", 3.25, 3.0, 8, -0.25},
                                         OffCase{"AcrossTheBarLineBehind", 7.5, 0.5, 8, 1.0},
                                         OffCase{"AcrossTheBarLineAhead", 0.5, 7.5, 8, -1.0},
                                         OffCase{"HalfABarGoesBack", 0.0, 4.0, 8, -4.0},
                                         OffCase{"ASecondBarOfADoubleLoop", 11.0, 3.0, 8, 0.0}),
                         [](const testing::TestParamInfo<OffCase>& test) {
                             return std::string(test.param.name);
                         });

// A beat is 176400 / 8 = 22050 frames; with a frame less it is 22049.875, which rounds back to
// 22050.
TEST(LoopPhase, AShiftInBeatsIsTheLoopsOwnFramesOfABeat) {
    EXPECT_EQ(loopphase::framesOf(0.5, 176400, 8), 11025);
    EXPECT_EQ(loopphase::framesOf(-1.0, 176400, 8), -22050);
    EXPECT_EQ(loopphase::framesOf(1.0, 176399, 8), 22050); // rounded to a frame
}

// 100 - 150 is -50, which folds to 950; -2000 is two whole loops and lands on 0. A loop of no
// frames gives 0.
TEST(LoopPhase, AMovedPlayheadFoldsIntoTheLoopEitherWay) {
    EXPECT_EQ(loopphase::moved(100, 50, 1000), 150u);
    EXPECT_EQ(loopphase::moved(100, -150, 1000), 950u);
    EXPECT_EQ(loopphase::moved(900, 250, 1000), 150u);
    EXPECT_EQ(loopphase::moved(5, -2005, 1000), 0u);
    EXPECT_EQ(loopphase::moved(5, 7, 0), 0u);
}

} // namespace
