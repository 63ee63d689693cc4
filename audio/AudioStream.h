#pragma once

// The output stream that carries the sound tree's mix to an output device:
// two interleaved channels (left, right) of 64-bit floats at the STK sample
// rate, or one where the device has only one, ticked by audioCallback on
// RtAudio's own thread. When the sound server goes away
// while it plays, the stream stops ticking the tree (the playheads wait) and
// the main thread opens a new one; the stream keeps the report of that loss.

#include "audio/DropoutCount.h"
#include "audio/LatencyMode.h"
#include "audio/LevelMeter.h"
#include "audio/OutputDevices.h"
#include "audio/OutputLatency.h"
#include "audio/OutputStage.h"
#include "audio/StereoMix.h"
#include "audio/StreamClock.h"
#include "audio/StreamLoss.h"

#include <RtAudio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Metronome;
class PulseLatency;
class PulsePlayback;
class RenderClock;
class SessionClock;
class Synthesizer;
class Track;

// Which output the performer asked for: a host API (UNSPECIFIED tries every
// compiled one in RtAudio's order), a device name (empty: the API's default
// device) and how much the stream buffers.
struct OutputChoice {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::string device;
    LatencyMode latency = LatencyMode::Safe;
};

// What the stream plays through, as facts; the app words them.
struct OutputFacts {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::string deviceName; // the device's name as RtAudio gives it
    double latencyMs = 0.0; // outputLatencyFrames() when the stream opened
};

// Why no stream opened, as facts.
struct OpenFailure {
    enum class Reason {
        NoOutput,       // every API was tried and none opened
        DeviceNotFound, // the systems that run have no output of the chosen name
    };
    Reason reason = Reason::NoOutput;
    std::vector<RtAudio::Api> tried;
    std::vector<RtAudio::Api> withoutDevice; // running, but without the chosen device
    std::string libraryMessage;              // RtAudio's own words, one line per API tried
};

// What the callback plays: the tree's root, mixed to `channels` interleaved
// channels by `mix`, then the output stage over them. Without a mix the
// root's plain mono sum, on one channel.
struct AudioCallbackData {
    Synthesizer* root = nullptr;
    OutputStage* stage = nullptr;
    StereoMix* mix = nullptr;
    unsigned int channels = 1;
    Metronome* click = nullptr;           // added to the sum before the stage; null: no click
    LevelMeter* meter = nullptr;          // null: the output is not measured
    RenderClock* clock = nullptr;         // told of each buffer first; null: none follows
    SessionClock* sessionClock = nullptr; // told of each buffer first; null: none
    StreamClock* streamClock = nullptr;   // told of every callback, when there is one
};

class AudioStream {
public:
    explicit AudioStream(OutputChoice choice = {});
    virtual ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // main thread: opens and starts the stream playing `root` through a fresh
    // output stage. On a failure prints nothing, keeps the facts in
    // failure() and returns false; the object then holds no open stream.
    virtual bool open(Synthesizer* root);
    // main thread, before open(): the click voice added to the tree's sum
    // (one that follows `root`); null for none
    void setClick(Metronome* click) { m_click = click; }
    // main thread: stops and closes the stream and releases RtAudio; after it
    // returns no callback runs. Harmless when nothing is open.
    virtual void close();
    // main thread, before open(): every stream this one opens tells `clock`
    // of its buffers (the MIDI clock); it outlives the stream
    void setClock(RenderClock* clock) { m_renderClock = clock; }
    // main thread, before open(): every stream opened from now on tells the
    // clock of each buffer; the stream keeps it alive while it may call it
    void setSessionClock(std::shared_ptr<SessionClock> clock) { m_sessionClock = std::move(clock); }

    // main thread: the running stream failed (reported by RtAudio, or the
    // server closed it); true until a new stream opens.
    bool lost() const;
    // main thread: after lost(), one quiet try at a new stream on the same
    // root and choice (nothing is printed).
    bool reopen();
    // main thread: what RtAudio said when the output failed, taken once
    StreamLoss& loss() { return m_loss; }

    bool isOpen() const { return m_audio != nullptr && m_audio->isStreamOpen(); }
    const OutputFacts& playing() const { return m_playing; }
    const OpenFailure& failure() const { return m_failure; }
    const OutputChoice& choice() const { return m_choice; }

    // main thread: frames between the playhead and the frame heard at this
    // moment: the output stage's look-ahead plus what the host holds, from
    // the best source the host API has; 0 with nothing open
    virtual unsigned int outputLatencyFrames() const;
    // main thread: the source outputLatencyFrames() uses now
    LatencySource latencySource() const;
    // main thread, now and then (never waits): refreshes what the sound
    // server has said about the stream's timing
    void refreshTiming();
    // main thread: where the track's playhead stands at this moment, between
    // the callbacks that move it a buffer at a time; outputLatencyFrames()
    // counts from here. The playhead itself with nothing open or paused.
    virtual unsigned int playheadNow(const Track& track) const;
    // main thread: the stream's clock, as the callbacks tell it
    const StreamClock& clock() const { return m_clock; }
    // any thread: times the output ran dry since the stream opened, as the
    // host reported them
    virtual unsigned long underruns() const { return m_dropouts.dropouts(); }
    // main thread: how loud the output played, and how far its limiter held it down
    LevelMeter& level() { return m_level; }
    // what the open stream asked for, with the buffer size the host chose
    StreamSettings settings() const { return m_settings; }
    // the open stream's channels: 2, or 1 on a device with only one
    unsigned int channels() const { return m_callbackData.mix.channels; }

    // The outputs open() chooses among, as the program's options name them.
    using Device = outputdevices::Device;
    static std::vector<Device> devices() { return outputdevices::devices(); }
    // The compiled host APIs open() tries, in RtAudio's order.
    static std::vector<RtAudio::Api> apis() { return outputdevices::apis(); }
    static std::optional<RtAudio::Api> apiNamed(const std::string& name) {
        return outputdevices::apiNamed(name);
    }

private:
    // What RtAudio's thread may touch: the mix, and what it reports into.
    struct StreamCallbackData {
        AudioCallbackData mix;
        StreamLoss* loss = nullptr;
        DropoutCount* dropouts = nullptr;
        bool raisesItsOwnThread = false;
    };

    // One host API's try: each step throws RtAudioError where RtAudio does.
    bool openWith(RtAudio::Api api, std::string& messages);
    // the chosen device's id, or nullopt (noted in m_failure) without it
    std::optional<unsigned int> findDevice(RtAudio::Api api);
    void openStream(RtAudio::Api api, unsigned int device);
    void startStream(RtAudio::Api api);
    void notePlaying(RtAudio::Api api, unsigned int device);
    outputlatency::HostTiming hostTiming() const;
    // audio thread: `userData` is a StreamCallbackData; no allocation, no I/O
    static int streamCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                              double streamTime, RtAudioStreamStatus status, void* userData);

    OutputChoice m_choice;
    Synthesizer* m_root = nullptr;
    Metronome* m_click = nullptr;
    RenderClock* m_renderClock = nullptr;
    std::unique_ptr<RtAudio> m_audio;
    OutputStage m_stage;
    StereoMix m_mix;
    LevelMeter m_level;
    StreamLoss m_loss;
    StreamCallbackData m_callbackData;
    OutputFacts m_playing;
    OpenFailure m_failure;
    bool m_playingNow = false;
    StreamSettings m_settings{0, 0};
    DropoutCount m_dropouts;
    StreamClock m_clock;
    outputlatency::ClockLatency m_clockLatency;
    std::optional<unsigned int> m_jackLatency; // the port's, read while it runs
    std::unique_ptr<PulseLatency> m_pulse;
    std::unique_ptr<PulsePlayback> m_pulsePlayback;
    std::shared_ptr<SessionClock> m_sessionClock;
};

// audio thread: decaying strings reach denormal numbers, which are slow on
// x86, so the thread that ticks the tree flushes them to zero on its own
// floating-point state. Called at the top of every callback.
void flushDenormalsToZero();

// audio thread: the mix renders the whole buffer, then the output stage
// runs over it. `userData` is an AudioCallbackData. The result is always 0 so
// the stream keeps running.
int audioCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                  RtAudioStreamStatus status, void* userData);
