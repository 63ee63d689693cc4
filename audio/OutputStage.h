#pragma once

// What stands between the sound tree's plain sum and the device: the one
// place where the mix is made safe to play. The live stream and the offline
// export run the same stage, so a file sounds like the performance.
//
// A DC blocker (the plucked strings start with an offset that would eat the
// headroom), a master gain, and a look-ahead peak limiter: the gain falls
// ahead of a peak, over the look-ahead, to just what keeps the peak at the
// ceiling, and comes back slowly. Where nothing passes the ceiling its gain is
// exactly 1.
//
// In stereo each side has its own DC blocker and delay, while one limiter
// gain, set by the louder side, is applied to both, so a loud left never
// shifts the sound's place. Where both sides carry the same samples, each
// side is exactly what the mono stage makes of them.

#include <array>
#include <cstdint>

class OutputStage {
public:
    // About -9.6 dB. One plucked track with all eight voices ringing sums to
    // peaks of up to 2.1, a drum track of eight hits a second to 2.3: both
    // stay 1.4 dB or more below the ceiling. A four-track song passes
    // untouched; four tracks each playing the whole key table are limited
    // by about 3 dB (bench/OutputStageBench.cpp prints these figures).
    static constexpr double kMasterGain = 0.33;
    // Peaks stop 1 dB below full scale, clear of the device's conversion.
    static constexpr double kCeiling = 0.891;
    // 1.45 ms at 44.1 kHz: the limiter's look-ahead and the stage's latency.
    // A power of two, so that averaging the gain over it is exact.
    static constexpr unsigned int kLookAhead = 64;
    static constexpr double kDcCutoffHz = 10.0;
    static constexpr double kReleaseSeconds = 0.1;

    explicit OutputStage(double sampleRate, double masterGain = kMasterGain);

    // audio thread: no allocation, no I/O, no lock. One sample of the tree's
    // sum in, one sample for the device out, never outside [-1, 1].
    double process(double input);
    // audio thread: the same, in place over a buffer
    void process(double* samples, unsigned int count);
    // audio thread: one frame of the two sides in place, linked
    void processStereo(double& left, double& right);
    // audio thread: `frames` interleaved frames of `channels` samples in place:
    // one channel as mono, the first two as linked sides; any further ones
    // are silenced
    void process(double* samples, unsigned int frames, unsigned int channels);

    // Frames the stage delays its input by (its look-ahead).
    unsigned int latencyFrames() const { return kLookAhead; }
    // Back to the state of a new stage, for a new run over the same tree.
    void reset();

    // The limiter's gain on the sample process() last returned: 1 where
    // nothing was loud.
    double limiterGain() const { return m_gain; }
    double masterGain() const { return m_masterGain; }

private:
    // One side's own state: its DC blocker, y[n] = x[n] - x[n-1] + pole *
    // y[n-1], and its samples waiting out the look-ahead.
    struct Side {
        double lastInput = 0.0;
        double lastBlocked = 0.0;
        std::array<double, kLookAhead> delayed{};
    };

    // The side's input without its offset, at the master gain.
    double blocked(Side& side, double input);
    // The limiter's gain for the sample now leaving the delay, after one
    // that needs at most `magnitude` came in.
    void followPeak(double magnitude);
    // The sample now leaving the side's delay, `sample` taking its place.
    double delayed(Side& side, double sample) const;
    void nextFrame();

    double m_masterGain;
    double m_dcPole;
    double m_releaseStep;

    Side m_left;
    Side m_right;

    // The gains each sample needs, as a running minimum over the look-ahead
    // plus the sample itself: a queue of increasing gains, oldest in front.
    static constexpr unsigned int kHoldCapacity = 2 * kLookAhead;
    std::array<double, kHoldCapacity> m_holdGains{};
    std::array<std::uint64_t, kHoldCapacity> m_holdFrames{};
    unsigned int m_holdFront = 0;
    unsigned int m_holdSize = 0;

    double m_released = 1.0;
    // The last kLookAhead released gains and their sum; the sum of gains that
    // are all multiples of 2^-40 stays exact, so it never drifts off 1.
    std::array<double, kLookAhead> m_recentGains{};
    double m_recentSum = 0.0;
    unsigned int m_position = 0;
    std::uint64_t m_frame = 0;
    double m_gain = 1.0;
};
