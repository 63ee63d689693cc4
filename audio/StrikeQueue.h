#pragma once

// Notes to strike at once on a track's instrument, handed from the main
// thread (a key) to the audio thread (the track's node) without a lock: a
// fixed ring of strikes, one writer and one reader, so neither side ever
// waits or allocates.

#include <cstddef>

#include <boost/lockfree/spsc_queue.hpp>

struct Strike {
    double frequency;
    double amplitude;
};

class StrikeQueue {
public:
    // More keys than this between two audio buffers is no performance.
    static constexpr std::size_t kCapacity = 64;

    // main thread only: false, and nothing queued, when the ring is full
    bool push(const Strike& strike) { return m_ring.push(strike); }

    // audio thread only: hands every waiting strike to `strike`, oldest first;
    // no allocation, no waiting
    template <class Play> std::size_t drain(Play&& strike) { return m_ring.consume_all(strike); }

private:
    boost::lockfree::spsc_queue<Strike, boost::lockfree::capacity<kCapacity>> m_ring;
};
