/*
 * Checks how an output latency in frames is worked out from what the host reports, using plain
 * values and no open stream. Each case pairs a HostTiming with the source that should be chosen
 * and the frames that should result, and one test body puts the same timing through both
 * functions, so choice and figure are pinned together.
 */
#include "audio/OutputLatency.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using outputlatency::HostTiming;

// What an open stream read of its host, and the figure it makes of it.
struct LatencyCase {
    const char* what;
    // Filled by position in the cases: the system, its buffers as frames and count, the host's own
    // delay in frames with 0 for none, the PulseAudio server's answer in seconds, and the stream
    // clock's lead in frames.
    HostTiming timing;
    LatencySource source;
    // Buffers alone give 256 * 4 + 256 = 1280. With a server answer of 0.010 and 0.020 s, the
    // sink's 882 frames are added to the larger of 441 and 1024, plus one callback of 256: 2162. A
    // clock lead is only rounded, 700.6 to 701.
    unsigned int frames;
};

std::ostream& operator<<(std::ostream& out, const LatencyCase& c) {
    return out << c.what;
}

class OutputLatencyFromTheHost : public testing::TestWithParam<LatencyCase> {};

TEST_P(OutputLatencyFromTheHost, TakesTheBestSourceTheHostHas) {
    const LatencyCase& c = GetParam();
    EXPECT_EQ(outputlatency::source(c.timing), c.source);
    // The rate turns the server's seconds into frames; figures already in frames do not depend on
    // it.
    EXPECT_EQ(outputlatency::hostFrames(c.timing, 44100.0), c.frames);
}

// At 44.1 kHz, 10 ms is 441 frames.
INSTANTIATE_TEST_SUITE_P(
    HostApis, OutputLatencyFromTheHost,
    testing::Values(
        LatencyCase{"PulseAudio before the server answered: its buffers and one callback",
                    {RtAudio::LINUX_PULSE, {256, 4}, 0, std::nullopt, std::nullopt},
                    LatencySource::Buffers,
                    256 * 4 + 256},
        LatencyCase{
            "PulseAudio's server seeing less than it holds: the sink after the buffers",
            {RtAudio::LINUX_PULSE, {256, 4}, 0, PulseLatency::Answer{0.010, 0.020}, std::nullopt},
            LatencySource::Server,
            882 + 256 * 4 + 256},
        LatencyCase{
            "PulseAudio's server holding more: the sink after its stream and a callback",
            {RtAudio::LINUX_PULSE, {256, 4}, 0, PulseLatency::Answer{0.050, 0.020}, std::nullopt},
            LatencySource::Server,
            882 + 2205 + 256},
        LatencyCase{"PulseAudio's stream clock: its lead over what the server plays, as it is",
                    {RtAudio::LINUX_PULSE, {256, 4}, 0, PulseLatency::Answer{0.050, 0.020}, 1234.4},
                    LatencySource::Server,
                    1234},
        LatencyCase{"PulseAudio's stream clock before the server's answers came",
                    {RtAudio::LINUX_PULSE, {128, 4}, 0, std::nullopt, 700.6},
                    LatencySource::Server,
                    701},
        LatencyCase{"ALSA's delay as it is",
                    {RtAudio::LINUX_ALSA, {256, 3}, 700, std::nullopt, std::nullopt},
                    LatencySource::Host,
                    700},
        LatencyCase{"ALSA without a delay: its periods and one callback",
                    {RtAudio::LINUX_ALSA, {256, 3}, 0, std::nullopt, std::nullopt},
                    LatencySource::Buffers,
                    256 * 3 + 256},
        LatencyCase{"JACK's port latency after the period being rendered",
                    {RtAudio::UNIX_JACK, {1024, 2}, 2048, std::nullopt, std::nullopt},
                    LatencySource::Host,
                    2048 + 1024},
        LatencyCase{"JACK without a port latency: its buffers and one callback",
                    {RtAudio::UNIX_JACK, {1024, 2}, 0, std::nullopt, std::nullopt},
                    LatencySource::Buffers,
                    1024 * 2 + 1024}));

} // namespace
