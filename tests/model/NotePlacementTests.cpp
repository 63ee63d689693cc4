#include "model/NotePlacement.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct HeardCase {
    unsigned int playhead;
    unsigned int latency;
    unsigned int duration;
    unsigned int heard;
};
// Names the case in the test list.
void PrintTo(const HeardCase& c, std::ostream* out) {
    *out << "playhead " << c.playhead << ", latency " << c.latency << ", loop " << c.duration;
}

// Near the loop's start the heard frame lies at the end of the previous pass;
// near the end it is plain subtraction; a latency longer than the loop goes
// round more than once; durations are not multiples of anything.
constexpr HeardCase kHeardCases[] = {
    {0, 0, 176400, 0},
    {1000, 0, 176400, 1000},
    {5000, 1280, 176400, 3720},
    {1280, 1280, 176400, 0},
    {0, 1280, 176400, 175120},
    {100, 1280, 176400, 175220},
    {1279, 1280, 176400, 176399},
    {176399, 1280, 176400, 175119},
    {176399, 176399, 176400, 0},
    {10, 1280, 997, 724},
    {996, 1280, 997, 713},
    {0, 997, 997, 0},
    {3, 2 * 997 + 5, 997, 995},
    {40, 4294967295u, 176401, 44293},
    {123, 1000, 1, 0},
    {123, 1000, 0, 0},
};

class HeardPosition : public ::testing::TestWithParam<HeardCase> {};

TEST_P(HeardPosition, LiesLatencyFramesBehindThePlayheadInsideTheLoop) {
    const HeardCase& c = GetParam();
    const unsigned int heard = noteplacement::heardPosition(c.playhead, c.latency, c.duration);
    EXPECT_EQ(heard, c.heard);
    if (c.duration > 0) {
        EXPECT_LT(heard, c.duration);
        // Going forward by the latency from the heard frame comes back to the playhead.
        EXPECT_EQ((heard + c.latency % c.duration) % c.duration, c.playhead % c.duration);
    }
}

INSTANTIATE_TEST_SUITE_P(NotePlacement, HeardPosition, ::testing::ValuesIn(kHeardCases));

struct BetweenCase {
    unsigned int playhead; // where the last callback left it
    unsigned int block;    // the frames that callback moved it
    unsigned int into;     // the frames the stream has played of the block since
    unsigned int duration;
    unsigned int now;
};
void PrintTo(const BetweenCase& c, std::ostream* out) {
    *out << "playhead " << c.playhead << ", block " << c.block << ", into " << c.into << ", loop "
         << c.duration;
}

// Right after a callback the stream stands at the block's start, a block
// behind the playhead; it catches up frame by frame and never passes it; a
// block that crossed the loop's start puts it at the end of the last pass.
constexpr BetweenCase kBetweenCases[] = {
    {5000, 256, 0, 176400, 4744},    {5000, 256, 100, 176400, 4844}, {5000, 256, 256, 176400, 5000},
    {5000, 256, 9000, 176400, 5000}, {100, 256, 0, 176400, 176244},  {100, 256, 156, 176400, 0},
    {100, 256, 200, 176400, 44},     {0, 128, 127, 176400, 176399},  {10, 1024, 0, 997, 980},
    {5000, 0, 0, 176400, 5000},      {123, 256, 10, 0, 0},
};

class PlayheadBetweenCallbacks : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(PlayheadBetweenCallbacks, StandsWhereTheStreamHasPlayedToInsideTheLastBlock) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(noteplacement::playheadBetween(c.playhead, c.block, c.into, c.duration), c.now);
}

INSTANTIATE_TEST_SUITE_P(NotePlacement, PlayheadBetweenCallbacks,
                         ::testing::ValuesIn(kBetweenCases));

} // namespace
