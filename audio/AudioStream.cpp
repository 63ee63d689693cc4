#include "audio/AudioStream.h"

#include "audio/Synthesizer.h"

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

AudioStream::AudioStream() : m_stage(stk::Stk::sampleRate()) {}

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

        unsigned int bufferFrames = 512;
        RtAudio::StreamOptions options;
        options.flags = 0;
        options.numberOfBuffers = 8;
        options.streamName = "brindova";
        options.priority = 0;

        m_audio->openStream(&output, nullptr, RTAUDIO_FLOAT64,
                            static_cast<unsigned int>(stk::Stk::sampleRate()), &bufferFrames,
                            &audioCallback, &m_callbackData, &options);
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
