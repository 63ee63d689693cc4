#pragma once

// The crossing from the audio thread, which knows where the loops are, to
// the thread that sends MIDI clock: each message with the moment its frame
// was rendered, in order. A fixed ring, one writer and one reader, so neither
// waits nor allocates.

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <cstdint>

// A system real-time message (Clock, Start, Continue, Stop) or a Song
// Position Pointer, and when its frame left the sound tree: microseconds on
// JACK's clock (jack_get_time), before the output's latency.
struct ClockMessage {
    static constexpr unsigned char kClock = 0xF8;
    static constexpr unsigned char kStart = 0xFA;
    static constexpr unsigned char kContinue = 0xFB;
    static constexpr unsigned char kStop = 0xFC;
    static constexpr unsigned char kSongPosition = 0xF2;

    std::array<unsigned char, 3> bytes{};
    unsigned char size = 1;
    std::uint64_t renderedAt = 0;
};

class ClockMessageQueue {
public:
    // Pulses at the fastest tempo for far longer than any output's latency.
    static constexpr std::size_t kCapacity = 512;

    // audio thread: false, and counted, when the sender is so far behind
    // (or gone) that the ring is full
    bool push(const ClockMessage& message) noexcept {
        if (m_ring.push(message)) {
            return true;
        }
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // sender's thread only: the oldest message, or null
    const ClockMessage* front() const noexcept {
        return m_ring.read_available() > 0 ? &m_ring.front() : nullptr;
    }
    void pop() noexcept { m_ring.pop(); }
    // any thread
    std::uint64_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    boost::lockfree::spsc_queue<ClockMessage, boost::lockfree::capacity<kCapacity>> m_ring;
    std::atomic<std::uint64_t> m_dropped{0};
};
