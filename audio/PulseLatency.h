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
#include <optional>

struct pa_context;
struct pa_mainloop;
struct pa_operation;
struct pa_sink_input_info;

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
