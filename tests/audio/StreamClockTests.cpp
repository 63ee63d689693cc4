/*
 * Checks how the clock turns finished callbacks into readings, how a reading and a moment in time
 * give a frame offset inside the block, and how latency samples come down to one figure. A
 * StreamClock::Pass stands for one callback, which lasts as long as the object lives, and the
 * clock answers only between passes. The tests use a single thread, so the scope of each pass
 * decides what the clock may tell.
 */
#include "audio/OutputLatency.h"
#include "audio/StreamClock.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct IntoCase {
    const char* what;
    std::int64_t sinceNs; // from the callback's start to the moment asked
    unsigned int frames;  // the block
    // The nearest whole frame: 2'902'494 ns is 127.99999 frames and must give 128, where cutting
    // off would give 127. It is held between 0 and the block, so 88 frames on in a block of 64
    // gives 64.
    unsigned int into;
};
void PrintTo(const IntoCase& c, std::ostream* out) {
    *out << c.what;
}

// At 44.1 kHz a frame lasts 22.7 us and 256 frames 5.8 ms.
constexpr IntoCase kIntoCases[] = {
    {"asked before the callback began", -1'000'000, 256, 0},
    {"asked as it began", 0, 256, 0},
    {"one frame on", 22'676, 256, 1},
    {"a millisecond on", 1'000'000, 256, 44},
    {"half the block on", 2'902'494, 256, 128},
    {"the whole block on", 5'804'989, 256, 256},
    {"the next callback late: no further than the block", 40'000'000, 256, 256},
    {"a small block", 2'000'000, 64, 64},
};

class FramesIntoTheBlock : public ::testing::TestWithParam<IntoCase> {};

TEST_P(FramesIntoTheBlock, FollowTheTimeSinceTheCallbackBeganUpToTheBlock) {
    const IntoCase& c = GetParam();
    const StreamClock::Reading reading{4096, c.frames, 7'000'000'000};
    EXPECT_EQ(streamclock::framesInto(reading, reading.beganNs + c.sinceNs, 44100.0), c.into);
}

INSTANTIATE_TEST_SUITE_P(StreamClock, FramesIntoTheBlock, ::testing::ValuesIn(kIntoCases));

TEST(StreamClockReadings, NoneBeforeTheFirstCallbackThenEachBlockAfterTheLast) {
    StreamClock clock;
    EXPECT_FALSE(clock.read().has_value());
    const std::int64_t before = StreamClock::nowNs();
    { const StreamClock::Pass pass(&clock, 256); }
    { const StreamClock::Pass pass(&clock, 128); }
    const std::optional<StreamClock::Reading> reading = clock.read();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->framesBefore, 256u);
    EXPECT_EQ(reading->frames, 128u);
    EXPECT_GE(reading->beganNs, before);
    EXPECT_LE(reading->beganNs, StreamClock::nowNs());
    clock.reset();
    EXPECT_FALSE(clock.read().has_value());
}

TEST(StreamClockReadings, AReaderInsideACallbackGetsNothing) {
    StreamClock clock;
    { const StreamClock::Pass pass(&clock, 256); }
    // This pass lives to the end of the test, so the block finished before it must not be reported
    // either.
    const StreamClock::Pass running(&clock, 256);
    EXPECT_FALSE(clock.read().has_value());
}

// One sample taken across a late answer of the server moves nothing.
TEST(ClockLatencyFigure, IsTheMedianOfTheRecentSamples) {
    outputlatency::ClockLatency latency;
    EXPECT_FALSE(latency.frames().has_value());
    for (double frames : {900.0, 905.0, 20000.0, 902.0, 898.0}) {
        latency.add(frames);
    }
    // Sorted, the middle of the five is 902, while their mean would be 4721. An empty optional
    // would fail this comparison too.
    EXPECT_EQ(latency.frames(), 902.0);
    for (int i = 0; i < 40; ++i) {
        latency.add(500.0);
    }
    EXPECT_EQ(latency.frames(), 500.0) << "old samples go";
}

} // namespace
