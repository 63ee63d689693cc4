#pragma once

// The output stream that carries the sound tree's mix to the default output
// device: one channel of 64-bit floats at the STK sample rate, ticked by
// audioCallback on RtAudio's own thread.

#include "audio/LatencyMode.h"
#include "audio/OutputStage.h"
#include "audio/UnderrunClock.h"

#include <memory>

#include <RtAudio.h>

class PulseLatency;
class Synthesizer;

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

// What the callback plays: the tree's root, then the output stage over its sum.
struct AudioCallbackData {
    Synthesizer* root = nullptr;
    OutputStage* stage = nullptr;
};

class AudioStream {
public:
    explicit AudioStream(LatencyMode mode = LatencyMode::Safe);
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

    // main thread: frames between the playhead and the frame heard at this
    // moment, from the best source the host API has; 0 with nothing open
    virtual unsigned int outputLatencyFrames() const;
    // main thread: the source outputLatencyFrames() uses now
    LatencySource latencySource() const;
    // main thread, now and then (never waits): refreshes what the sound
    // server has said about the stream's timing
    void refreshTiming();
    // any thread: times the output ran dry since the stream opened
    virtual unsigned long underruns() const { return m_underruns.underruns(); }

    LatencyMode latencyMode() const { return m_mode; }
    StreamSettings settings() const { return m_settings; }

private:
    // audio thread: the clock's note, then the tree's frames
    static int streamCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                              double streamTime, RtAudioStreamStatus status, void* userData);

    RtAudio* m_audio = nullptr;
    LatencyMode m_mode;
    StreamSettings m_settings{0, 0};
    UnderrunClock m_underruns;
    std::unique_ptr<PulseLatency> m_pulse;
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
