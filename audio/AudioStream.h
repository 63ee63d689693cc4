#pragma once

// The output stream that carries the sound tree's mix to the default output
// device: one channel of 64-bit floats at the STK sample rate, ticked by
// audioCallback on RtAudio's own thread.

#include "audio/OutputStage.h"

#include <RtAudio.h>

class Synthesizer;

// What the callback plays: the tree's root, then the output stage over its sum.
struct AudioCallbackData {
    Synthesizer* root = nullptr;
    OutputStage* stage = nullptr;
};

class AudioStream {
public:
    AudioStream();
    virtual ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // main thread: opens and starts the stream playing `root` through a fresh
    // output stage. On a failure prints RtAudio's message to standard error and
    // returns false; the object then holds no open stream.
    virtual bool open(Synthesizer* root);
    // main thread: stops and closes the stream and releases RtAudio; after it
    // returns no callback runs. Harmless when nothing is open.
    virtual void close();

    bool isOpen() const { return m_audio != nullptr && m_audio->isStreamOpen(); }

private:
    RtAudio* m_audio = nullptr;
    OutputStage m_stage;
    AudioCallbackData m_callbackData;
};

// audio thread: decaying strings reach denormal numbers, which are slow on
// x86, so the thread that ticks the tree flushes them to zero on its own
// floating-point state. Called at the top of every callback.
void flushDenormalsToZero();

// audio thread: one root tick per frame, then the output stage over the
// buffer; no allocation, no I/O. `userData` is an AudioCallbackData. The
// result is always 0 so the stream keeps running.
int audioCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                  RtAudioStreamStatus status, void* userData);
