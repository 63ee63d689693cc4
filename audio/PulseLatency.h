#pragma once

// How far behind the playhead a PulseAudio server plays this program's
// output, asked of the server itself: RtAudio's PulseAudio stream keeps its
// timing to itself. A connection of our own lists the server's playback
// streams and takes this process's: the latency of the stream's buffer in
// the server plus that of the sink it plays on.
//
// Main thread only. It never waits: poll() runs whatever the server has
// answered and asks again now and then.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct pa_context;
struct pa_mainloop_api;
struct pa_mainloop;
struct pa_operation;
struct pa_simple;
struct pa_sink_input_info;
struct pa_stream;
struct pa_threaded_mainloop;

class DropoutCount;

class PulseLatency {
public:
    PulseLatency();
    ~PulseLatency();
    PulseLatency(const PulseLatency&) = delete;
    PulseLatency& operator=(const PulseLatency&) = delete;

    // main thread: never blocks
    void poll();
    // The stream's own part (its buffer in the server) and the sink's part,
    // each the mean of the last answers in seconds; none before the first.
    struct Answer {
        double stream;
        double sink;
    };
    std::optional<Answer> latency() const;

private:
    static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol,
                            void* self);
    void connect();

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_operation* m_pending = nullptr;
    std::chrono::steady_clock::time_point m_lastAsked{};

    // The stream's buffer level moves by one callback between answers, so a
    // few answers are averaged.
    std::array<Answer, 8> m_answers{};
    std::size_t m_count = 0;
    std::size_t m_next = 0;
};

// The stream inside RtAudio's pa_simple, which RtAudio keeps to itself.
// The server tells a stream's owner each time it found the stream empty
// while playing: a true dropout, heard as a hole; those notices are counted
// here, on the stream's own thread. That thread also tells the audio
// thread's blocked write when the server asks for more: at an ordinary
// priority, a busy machine (the first frames drawn) held it up long enough
// to empty the stream, so it runs at the audio thread's. And a write blocked
// on a server that is not reading yet would hold up closing the stream.
class PulsePlayback {
public:
    // main thread: after the stream opened; false when the layout of this
    // libpulse is not the one known here, and nothing is done.
    // `priority`: the audio thread's real-time priority (kept ordinary where
    // the system refuses it).
    bool attach(pa_simple* simple, DropoutCount* count, int priority);
    // main thread, just before the stream closes: no notice counts after
    // it, and what the server holds is dropped, so a blocked write returns
    void release();
    ~PulsePlayback() { release(); }

    // The stream's own clock: the frames of the stream the server has played
    // by the monotonic time `atNs` (its read index less the sink's latency,
    // carried on from the server's last timing answer). None before the
    // first answer or with nothing attached. main thread: holds the
    // stream's loop for a moment, as a write does.
    struct Played {
        double frames;
        std::int64_t atNs;
    };
    std::optional<Played> played() const;

private:
    static void onUnderflow(pa_stream* stream, void* count);
    static void raisePriority(pa_mainloop_api* api, void* priority);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_stream* m_stream = nullptr;
};
