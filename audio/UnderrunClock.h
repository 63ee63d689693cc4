#pragma once

// Counts the times the output ran dry, from the callbacks' own clock: each
// callback hands its frames downstream, where they play at the stream's
// rate, and at most `capacity` frames fit there (a full buffer makes the
// stream block). A callback that comes later than what was still queued
// found the output empty. Some host APIs (PulseAudio through RtAudio) never
// report this themselves.

#include <algorithm>
#include <atomic>

class UnderrunClock {
public:
    // main thread, before the stream starts
    void reset(double rate, double capacityFrames) {
        m_rate = rate;
        m_capacity = capacityFrames;
        m_started = false;
        m_queued = 0.0;
        m_count.store(0, std::memory_order_relaxed);
    }

    // audio thread, at the start of every callback: no allocation, no waiting
    void callback(double nowSeconds, unsigned int frames) {
        if (m_started) {
            m_queued -= (nowSeconds - m_last) * m_rate;
            // Less than a frame short is the clocks' rounding, not a gap.
            if (m_queued < -1.0) {
                m_count.fetch_add(1, std::memory_order_relaxed);
                m_queued = 0.0;
            }
        }
        m_started = true;
        m_last = nowSeconds;
        m_queued = std::min(m_queued + double(frames), m_capacity);
    }

    // any thread
    unsigned long underruns() const { return m_count.load(std::memory_order_relaxed); }

private:
    double m_rate = 44100.0;
    double m_capacity = 0.0;
    // audio thread only once the stream runs
    bool m_started = false;
    double m_last = 0.0;
    double m_queued = 0.0;
    std::atomic<unsigned long> m_count{0};
};
