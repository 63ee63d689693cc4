#include "audio/OutputLatency.h"

#include <algorithm>

StreamSettings streamSettings(RtAudio::Api api, LatencyMode mode) {
    const bool low = mode == LatencyMode::Low;
    switch (api) {
    case RtAudio::LINUX_ALSA:
        // The period is the callback's buffer; three periods ride out one late wake-up.
        return low ? StreamSettings{128, 3} : StreamSettings{256, 3};
    case RtAudio::UNIX_JACK:
        // The server's own period rules; this is only a wish.
        return low ? StreamSettings{128, 2} : StreamSettings{256, 2};
    default:
        // PulseAudio plays the whole product (its stream's length) plus one
        // callback: 4 x 256 is about 23 ms at 44.1 kHz.
        return low ? StreamSettings{128, 4} : StreamSettings{256, 4};
    }
}

namespace outputlatency {

LatencySource source(const HostTiming& timing) {
    switch (timing.api) {
    case RtAudio::LINUX_PULSE:
        return timing.server || timing.clockFrames ? LatencySource::Server : LatencySource::Buffers;
    case RtAudio::LINUX_ALSA:
    case RtAudio::UNIX_JACK:
        return timing.deviceFrames > 0 ? LatencySource::Host : LatencySource::Buffers;
    default:
        return LatencySource::Buffers;
    }
}

unsigned int hostFrames(const HostTiming& timing, double sampleRate) {
    const unsigned int callback = timing.settings.bufferFrames;
    const unsigned int buffered = callback * timing.settings.numberOfBuffers + callback;
    switch (source(timing)) {
    case LatencySource::None:
        return 0;
    case LatencySource::Server: {
        if (timing.clockFrames) {
            return unsigned(std::max(0.0, *timing.clockFrames) + 0.5);
        }
        // The sink's latency, after the stream's own: the server's buffer
        // plus the callback's block still on its way. The server samples its
        // buffer between the sink's reads and our writes, so it sees less
        // than a full one; but our writes block until the stream's length is
        // full, so the stream holds at least what it was set up with.
        const PulseLatency::Answer& answer = *timing.server;
        const unsigned int stream = unsigned(answer.stream * sampleRate + 0.5) + callback;
        return unsigned(answer.sink * sampleRate + 0.5) + std::max(stream, buffered);
    }
    case LatencySource::Host:
        // ALSA's delay counts from the last frame written; JACK's port
        // latency starts after the period being rendered.
        return unsigned(timing.deviceFrames) + (timing.api == RtAudio::UNIX_JACK ? callback : 0);
    case LatencySource::Buffers:
        break;
    }
    return buffered;
}

void ClockLatency::add(double frames) {
    m_samples[m_next] = frames;
    m_next = (m_next + 1) % m_samples.size();
    m_count = std::min(m_count + 1, m_samples.size());
}

std::optional<double> ClockLatency::frames() const {
    if (m_count == 0) {
        return std::nullopt;
    }
    std::array<double, std::tuple_size_v<decltype(m_samples)>> sorted = m_samples;
    std::nth_element(sorted.begin(), sorted.begin() + m_count / 2, sorted.begin() + m_count);
    return sorted[m_count / 2];
}

} // namespace outputlatency
