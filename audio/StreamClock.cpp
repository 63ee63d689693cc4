/*
 * Publishes when each rendered buffer began and how many frames came before it, guarded by a
 * sequence count. A Pass spans one rendering: the count is odd while it lives and even again once
 * it has stored its figures.
 */
#include "audio/StreamClock.h"

#include <algorithm>
#include <cmath>

StreamClock::Pass::Pass(StreamClock* clock, unsigned int frames) noexcept
    : m_clock(clock), m_frames(frames) {
    if (m_clock == nullptr) {
        return;
    }
    m_beganNs = nowNs();
    // Odd before any playhead moves (nothing after it moves before it): a
    // reader that sees a moved playhead sees the count changed.
    m_clock->m_sequence.fetch_add(1, std::memory_order_acq_rel);
}

StreamClock::Pass::~Pass() {
    if (m_clock == nullptr) {
        return;
    }
    // Stored before the total grows: the third pass of 256 frames publishes 512 and leaves
    // m_rendered at 768.
    m_clock->m_framesBefore.store(m_clock->m_rendered, std::memory_order_relaxed);
    m_clock->m_frames.store(m_frames, std::memory_order_relaxed);
    m_clock->m_beganNs.store(m_beganNs, std::memory_order_relaxed);
    m_clock->m_rendered += m_frames;
    m_clock->m_sequence.fetch_add(1, std::memory_order_release);
}

// Belongs between passes: one still open would leave the count odd when it ends.
void StreamClock::reset() {
    m_rendered = 0;
    m_framesBefore.store(0, std::memory_order_relaxed);
    m_frames.store(0, std::memory_order_relaxed);
    m_beganNs.store(0, std::memory_order_relaxed);
    m_sequence.store(0, std::memory_order_release);
}

namespace streamclock {

unsigned int framesInto(const StreamClock::Reading& reading, std::int64_t nowNs, double rate) {
    if (nowNs <= reading.beganNs) {
        return 0;
    }
    // At 48000 Hz, 10 ms give 480 frames, capped at 256 for a 256-frame buffer.
    const double frames = std::round(double(nowNs - reading.beganNs) * 1e-9 * rate);
    return unsigned(std::min(frames, double(reading.frames)));
}

} // namespace streamclock
