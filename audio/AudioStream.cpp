#include "audio/AudioStream.h"

#include "audio/PulseLatency.h"
#include "audio/Synthesizer.h"

#include <algorithm>
#include <chrono>

#include <stk/Stk.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void flushDenormalsToZero() {
#if defined(__SSE__)
    constexpr unsigned int kFlushToZero = 0x8000;
    constexpr unsigned int kDenormalsAreZero = 0x0040;
    const unsigned int csr = _mm_getcsr();
    if ((csr & (kFlushToZero | kDenormalsAreZero)) != (kFlushToZero | kDenormalsAreZero)) {
        _mm_setcsr(csr | kFlushToZero | kDenormalsAreZero);
    }
#endif
}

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

AudioStream::AudioStream(LatencyMode mode) : m_mode(mode), m_stage(stk::Stk::sampleRate()) {}

AudioStream::~AudioStream() {
    close();
}

bool AudioStream::open(Synthesizer* root) {
    close();
    m_stage.reset();
    m_callbackData = {root, &m_stage};
    try {
        m_audio = new RtAudio(RtAudio::UNSPECIFIED);

        RtAudio::StreamParameters output;
        output.deviceId = m_audio->getDefaultOutputDevice();
        output.nChannels = 1;
        output.firstChannel = 0;

        m_settings = streamSettings(m_audio->getCurrentApi(), m_mode);
        unsigned int bufferFrames = m_settings.bufferFrames;
        RtAudio::StreamOptions options;
        // RtAudio falls back to ordinary scheduling by itself when the
        // system refuses real time.
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.numberOfBuffers = m_settings.numberOfBuffers;
        options.streamName = "brindova";
        options.priority = 60;

        const double rate = stk::Stk::sampleRate();
        m_audio->openStream(&output, nullptr, RTAUDIO_FLOAT64, static_cast<unsigned int>(rate),
                            &bufferFrames, &AudioStream::streamCallback, this, &options);
        m_settings.bufferFrames = bufferFrames; // what the host chose
        m_underruns.reset(rate, double(bufferFrames) * std::max(2u, m_settings.numberOfBuffers));
        if (m_audio->getCurrentApi() == RtAudio::LINUX_PULSE) {
            m_pulse = std::make_unique<PulseLatency>();
        }
        m_audio->startStream();
        return true;
    } catch (const RtAudioError& error) {
        error.printMessage();
        close();
        return false;
    }
}

void AudioStream::close() {
    if (m_audio == nullptr) {
        return;
    }
    try {
        if (m_audio->isStreamOpen()) {
            m_audio->closeStream();
        }
    } catch (const RtAudioError& error) {
        error.printMessage();
    }
    delete m_audio;
    m_audio = nullptr;
    m_pulse.reset();
}

LatencySource AudioStream::latencySource() const {
    if (!isOpen()) {
        return LatencySource::None;
    }
    switch (m_audio->getCurrentApi()) {
    case RtAudio::LINUX_PULSE:
        return m_pulse != nullptr && m_pulse->seconds() ? LatencySource::Server
                                                        : LatencySource::Buffers;
    case RtAudio::LINUX_ALSA:
    case RtAudio::UNIX_JACK:
        return m_audio->getStreamLatency() > 0 ? LatencySource::Host : LatencySource::Buffers;
    default:
        return LatencySource::Buffers;
    }
}

unsigned int AudioStream::outputLatencyFrames() const {
    const unsigned int callback = m_settings.bufferFrames;
    switch (latencySource()) {
    case LatencySource::None:
        return 0;
    case LatencySource::Server:
        // The server's buffer and sink, plus the callback's buffer still on
        // its way to the server.
        return unsigned(*m_pulse->seconds() * stk::Stk::sampleRate() + 0.5) + callback;
    case LatencySource::Host:
        // ALSA's delay counts from the last frame written; JACK's port
        // latency starts after the period being rendered.
        return unsigned(m_audio->getStreamLatency()) +
               (m_audio->getCurrentApi() == RtAudio::UNIX_JACK ? callback : 0);
    case LatencySource::Buffers:
        break;
    }
    return callback * m_settings.numberOfBuffers + callback;
}

void AudioStream::refreshTiming() {
    if (m_pulse != nullptr) {
        m_pulse->poll();
    }
}

int AudioStream::streamCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                                double streamTime, RtAudioStreamStatus status, void* userData) {
    auto* stream = static_cast<AudioStream*>(userData);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    stream->m_underruns.callback(std::chrono::duration<double>(now).count(), nFrames);
    return audioCallback(outputBuffer, inputBuffer, nFrames, streamTime, status,
                         &stream->m_callbackData);
}

int audioCallback(void* outputBuffer, void* /*inputBuffer*/, unsigned int nFrames,
                  double /*streamTime*/, RtAudioStreamStatus /*status*/, void* userData) {
    flushDenormalsToZero();
    auto* out = static_cast<double*>(outputBuffer);
    const auto* data = static_cast<AudioCallbackData*>(userData);
    Synthesizer* root = data->root;
    unsigned int i = 0;
    try {
        for (; i < nFrames; ++i) {
            out[i] = root->tick(0.0);
        }
    } catch (...) {
        // Nothing may unwind into RtAudio; what is left of the buffer stays silent.
        for (; i < nFrames; ++i) {
            out[i] = 0.0;
        }
    }
    data->stage->process(out, nFrames);
    return 0;
}
