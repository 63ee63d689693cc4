#include "audio/AudioStream.h"
#include "audio/DropoutWatch.h"
#include "audio/UnderrunClock.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double kRate = 1000.0; // one frame a millisecond keeps the tables readable

struct ClockCase {
    const char* name;
    double capacity;
    std::vector<double> callbackMs; // when each callback of 100 frames starts
    unsigned long underruns;
};

// Callbacks paced by a full stream never run dry; a gap longer than what was
// queued does, once per gap; a stream that never filled runs dry sooner; a
// long run of fast callbacks cannot bank more than fits downstream.
const ClockCase kClockCases[] = {
    {"paced by the stream", 400, {0, 100, 200, 300, 400, 500, 600}, 0},
    {"filling fast at the start", 400, {0, 1, 2, 3, 100, 200, 300}, 0},
    {"a gap the queue covers", 400, {0, 1, 2, 3, 350, 450}, 0},
    {"a gap longer than the queue", 400, {0, 1, 2, 3, 450, 550}, 1},
    {"two gaps", 400, {0, 1, 2, 3, 450, 451, 452, 453, 1000}, 2},
    {"no room banked beyond the capacity", 400, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 460}, 1},
    {"jitter around the pace", 300, {0, 1, 2, 110, 195, 310, 395, 505, 600}, 0},
    {"the first callback alone", 400, {0}, 0},
};

class UnderrunCount : public ::testing::TestWithParam<ClockCase> {};

TEST_P(UnderrunCount, CountsEveryTimeTheQueueRanDry) {
    const ClockCase& c = GetParam();
    UnderrunClock clock;
    clock.reset(kRate, c.capacity);
    for (double ms : c.callbackMs) {
        clock.callback(ms / 1000.0, 100);
    }
    EXPECT_EQ(clock.underruns(), c.underruns);
    clock.reset(kRate, c.capacity);
    EXPECT_EQ(clock.underruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(UnderrunClock, UnderrunCount, ::testing::ValuesIn(kClockCases),
                         testsupport::CaseName());

struct WatchCase {
    const char* name;
    std::vector<std::pair<unsigned long, double>> seen; // count, seconds
    int toldAt; // index of the observation that tells, -1 for none
};

const WatchCase kWatchCases[] = {
    {"none", {{0, 0.0}, {0, 5.0}, {0, 30.0}}, -1},
    {"one at start-up", {{1, 0.5}, {1, 12.0}, {1, 40.0}}, -1},
    {"three within a window", {{0, 0.0}, {1, 2.0}, {2, 4.0}, {3, 6.0}}, 3},
    {"three at once", {{0, 0.0}, {3, 0.1}}, 1},
    {"spread over windows", {{0, 0.0}, {2, 9.0}, {3, 11.0}, {4, 19.0}, {5, 25.0}}, -1},
    {"told only once", {{0, 0.0}, {5, 1.0}, {10, 2.0}, {20, 3.0}}, 1},
};

class DropoutAdvice : public ::testing::TestWithParam<WatchCase> {};

TEST_P(DropoutAdvice, TellsOnceWhenDropoutsKeepComing) {
    const WatchCase& c = GetParam();
    DropoutWatch watch;
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
        EXPECT_EQ(watch.observe(c.seen[i].first, c.seen[i].second), int(i) == c.toldAt) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(DropoutWatch, DropoutAdvice, ::testing::ValuesIn(kWatchCases),
                         testsupport::CaseName());

// Every host API gets buffering near what a 512-frame buffer meant where the
// stream settings came from (about 12 ms for the callback, a few tens for the
// whole way), and "low" about half of "safe".
TEST(StreamSettingsPerHost, SafeStaysNearTwentyFiveMillisecondsAndLowHalvesIt) {
    for (RtAudio::Api api :
         {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK, RtAudio::UNSPECIFIED}) {
        const StreamSettings safe = streamSettings(api, LatencyMode::Safe);
        const StreamSettings low = streamSettings(api, LatencyMode::Low);
        const double safeMs = 1000.0 * safe.bufferFrames * safe.numberOfBuffers / 44100.0;
        const double lowMs = 1000.0 * low.bufferFrames * low.numberOfBuffers / 44100.0;
        EXPECT_LE(safeMs, 25.0) << api;
        EXPECT_GE(safe.numberOfBuffers, 2u) << api;
        EXPECT_NEAR(lowMs / safeMs, 0.5, 0.1) << api;
    }
    // PulseAudio plays the whole product: 4 x 256 frames is the measured 23 ms.
    const StreamSettings pulse = streamSettings(RtAudio::LINUX_PULSE, LatencyMode::Safe);
    EXPECT_EQ(pulse.bufferFrames * pulse.numberOfBuffers, 1024u);
}

} // namespace
