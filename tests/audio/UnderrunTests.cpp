#include "audio/AudioStream.h"
#include "audio/DropoutCount.h"
#include "audio/DropoutWatch.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StatusCase {
    const char* name;
    std::vector<RtAudioStreamStatus> statuses; // one per callback
    unsigned long dropouts;
};

// Only the host's own report of an empty output counts: an input overflow
// is no dropout, and callbacks without a report count nothing however they
// come.
const StatusCase kStatusCases[] = {
    {"none reported", {0, 0, 0, 0}, 0},
    {"one underflow", {0, RTAUDIO_OUTPUT_UNDERFLOW, 0}, 1},
    {"two underflows", {RTAUDIO_OUTPUT_UNDERFLOW, 0, 0, RTAUDIO_OUTPUT_UNDERFLOW}, 2},
    {"an input overflow", {0, RTAUDIO_INPUT_OVERFLOW, 0}, 0},
    {"both at once", {RTAUDIO_INPUT_OVERFLOW | RTAUDIO_OUTPUT_UNDERFLOW}, 1},
};

class DropoutsReported : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DropoutsReported, CountsEveryUnderflowTheHostReports) {
    const StatusCase& c = GetParam();
    DropoutCount count;
    for (RtAudioStreamStatus status : c.statuses) {
        count.status(status);
    }
    EXPECT_EQ(count.dropouts(), c.dropouts);
    count.ran();
    EXPECT_EQ(count.dropouts(), c.dropouts + 1) << "a server's own notice adds one";
    count.reset();
    EXPECT_EQ(count.dropouts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DropoutCount, DropoutsReported, ::testing::ValuesIn(kStatusCases),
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
