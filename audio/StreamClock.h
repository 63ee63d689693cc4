#pragma once

// The stream's clock, carried from the audio thread to the main thread: the
// frames the last callback covered and the monotonic time it began. The
// playheads move once per callback, a whole buffer at a time; with this the
// main thread tells where the stream stands between two callbacks.
//
// A sequence lock of atomics: the writer never waits, the reader tries again
// when a callback ran while it read. The count is odd while a callback
// renders, so a reader that also reads a playhead in between knows it saw
// the playhead the clock describes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

class StreamClock {
public:
    // One callback's block, as the main thread reads it.
    struct Reading {
        std::uint64_t framesBefore = 0; // frames the stream rendered before the block
        unsigned int frames = 0;        // the block's frames
        std::int64_t beganNs = 0;       // monotonic time the callback began
    };

    // audio thread: one callback, from the top of the callback to its end
    // (the playheads move inside). No allocation, no wait, no system call.
    class Pass {
    public:
        Pass(StreamClock* clock, unsigned int frames) noexcept;
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        StreamClock* m_clock;
        unsigned int m_frames;
        std::int64_t m_beganNs = 0;
    };

    // main thread, while no callback runs: a new stream starts at frame 0
    void reset();

    // main thread: the last finished callback's block, with `during()` run
    // where no callback moved anything, so that what it reads (a playhead)
    // belongs to that block; nullopt before the first callback, or when
    // callbacks kept coming in the way.
    template <class During> std::optional<Reading> read(During&& during) const {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::uint32_t before = m_sequence.load(std::memory_order_acquire);
            if (before % 2 == 0) {
                const Reading reading{m_framesBefore.load(std::memory_order_relaxed),
                                      m_frames.load(std::memory_order_relaxed),
                                      m_beganNs.load(std::memory_order_relaxed)};
                during();
                // A read that changes nothing, ordered after what during() read:
                // it sees a callback that began meanwhile.
                if (m_sequence.fetch_add(0, std::memory_order_acq_rel) == before) {
                    return before == 0 ? std::nullopt : std::optional<Reading>(reading);
                }
            }
            std::this_thread::yield(); // a callback renders: a fraction of a millisecond
        }
        return std::nullopt;
    }
    std::optional<Reading> read() const {
        return read([] {});
    }

    // CLOCK_MONOTONIC in nanoseconds, the clock the readings are on
    static std::int64_t nowNs() noexcept {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    static constexpr int kAttempts = 64;

    mutable std::atomic<std::uint32_t> m_sequence{0}; // read by a read that writes nothing
    std::atomic<std::uint64_t> m_framesBefore{0};
    std::atomic<unsigned int> m_frames{0};
    std::atomic<std::int64_t> m_beganNs{0};
    // The audio thread's own count, never read elsewhere.
    std::uint64_t m_rendered = 0;
};

namespace streamclock {

// Frames the stream has played on into the reading's block by `nowNs`, at
// `rate`: none before it began, at most the block (the next callback is due
// then; until it runs nothing says where the stream went).
unsigned int framesInto(const StreamClock::Reading& reading, std::int64_t nowNs, double rate);

} // namespace streamclock
