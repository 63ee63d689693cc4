#pragma once

// How loud a stretch of sound was, handed from the audio thread to the main
// thread without a lock: the audio thread raises the highest peak it has
// played (and, for the output, the limiter's deepest gain reduction) since the
// main thread last looked; the main thread takes both once a frame and starts
// them again from zero. One writer raises by compare-and-swap, one reader
// takes by exchange, so no peak is lost between the two and neither waits.

#include <atomic>

class LevelMeter {
public:
    // audio thread: no allocation, no lock. The peak of `frames` interleaved
    // frames of `channels` channels, over every channel.
    void measure(const double* samples, unsigned int frames, unsigned int channels);
    // audio thread: the output stage's limiter held the output at `gain` (1 where
    // nothing was loud).
    void measureLimiter(double gain) { raise(m_reduction, float(1.0 - gain)); }
    // audio thread: the output after its stage; a null meter measures nothing.
    static void measureOutput(LevelMeter* meter, const double* samples, unsigned int frames,
                              unsigned int channels, double limiterGain) {
        if (meter != nullptr) {
            meter->measure(samples, frames, channels);
            meter->measureLimiter(limiterGain);
        }
    }

    // main thread: the highest absolute sample since the last take, then 0.
    float takePeak() { return m_peak.exchange(0.0f, std::memory_order_relaxed); }
    // main thread: the deepest reduction (1 - the limiter's gain) since the last take, then 0.
    float takeReduction() { return m_reduction.exchange(0.0f, std::memory_order_relaxed); }

private:
    static void raise(std::atomic<float>& cell, float value) {
        float held = cell.load(std::memory_order_relaxed);
        while (value > held &&
               !cell.compare_exchange_weak(held, value, std::memory_order_relaxed)) {
        }
    }

    std::atomic<float> m_peak{0.0f};
    std::atomic<float> m_reduction{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
};
