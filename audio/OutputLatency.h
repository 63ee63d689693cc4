#pragma once

// How far behind the playhead the output is heard, host API by host API:
// what the stream asks each host for in each latency mode, and how the
// figure the status line shows is made from the best source the host has
// (the sound server's answer, the device's own delay, or the buffers asked
// for). Pure arithmetic on what the open stream has read; main thread.

#include "audio/LatencyMode.h"
#include "audio/PulseLatency.h"

#include <RtAudio.h>

#include <array>
#include <cstddef>
#include <optional>

// What to ask a host API for: frames per callback and buffers downstream.
struct StreamSettings {
    unsigned int bufferFrames;
    unsigned int numberOfBuffers;
};

// The settings that give `api` its lowest output latency that holds in
// `mode`. The host may still choose another buffer size (JACK uses its own);
// the callback fills whatever it is given.
StreamSettings streamSettings(RtAudio::Api api, LatencyMode mode);

// Where an output latency figure came from.
enum class LatencySource { None, Server, Host, Buffers };

namespace outputlatency {

// What an open stream knows of its host's timing at one moment.
struct HostTiming {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    StreamSettings settings{0, 0}; // as opened, with the buffer size the host chose
    long deviceFrames = 0;         // RtAudio's stream latency: ALSA's delay, JACK's port's
    std::optional<PulseLatency::Answer> server; // what PulseAudio said, if it has
    // Frames between the stream's clock (the playhead between callbacks)
    // and the frame the server plays, from the stream's own timing; it
    // replaces the server's answer.
    std::optional<double> clockFrames;
};

// The stream clock's lead over what the server plays, sampled now and then:
// the median of the last samples, so that one taken across a late answer of
// the server moves nothing. Main thread.
class ClockLatency {
public:
    void add(double frames);
    std::optional<double> frames() const;
    void reset() { m_count = m_next = 0; }

private:
    std::array<double, 31> m_samples{};
    std::size_t m_count = 0;
    std::size_t m_next = 0;
};

// The best source `timing` offers for its API.
LatencySource source(const HostTiming& timing);

// Frames the host holds after the output stage, from source(timing), at
// `sampleRate`.
unsigned int hostFrames(const HostTiming& timing, double sampleRate);

} // namespace outputlatency
