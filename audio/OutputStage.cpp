#include "audio/OutputStage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Gains are kept as multiples of 2^-40, rounded down: a gain never ends up
// above what a peak needs, and sums of a few of them are exact.
constexpr double kGainQuantum = 1.0 / 1099511627776.0;
constexpr double kSnapToUnity = 1e-4;

// For a gain in [0, 1]: truncation is floor there, and a plain conversion,
// where std::floor may be a library call on baseline x86-64.
double quantizeDown(double gain) {
    return double(std::int64_t(gain / kGainQuantum)) * kGainQuantum;
}

} // namespace

OutputStage::OutputStage(double sampleRate, double masterGain)
    : m_masterGain(masterGain), m_dcPole(1.0 - 2.0 * std::numbers::pi * kDcCutoffHz / sampleRate),
      m_releaseStep(1.0 - std::exp(-1.0 / (kReleaseSeconds * sampleRate))) {
    reset();
}

void OutputStage::reset() {
    m_lastInput = 0.0;
    m_lastBlocked = 0.0;
    m_holdFront = 0;
    m_holdSize = 0;
    m_released = 1.0;
    m_recentGains.fill(1.0);
    m_recentSum = double(kLookAhead);
    m_delayed.fill(0.0);
    m_position = 0;
    m_frame = 0;
    m_gain = 1.0;
}

double OutputStage::process(double input) {
    // One bad sample would stay in the DC blocker's state for good.
    if (!std::isfinite(input)) {
        input = 0.0;
    }
    const double blocked = input - m_lastInput + m_dcPole * m_lastBlocked;
    m_lastInput = input;
    m_lastBlocked = blocked;
    const double sample = blocked * m_masterGain;

    const double magnitude = std::abs(sample);
    const double needed = magnitude > kCeiling ? quantizeDown(kCeiling / magnitude) : 1.0;

    // The lowest gain needed by this sample and the kLookAhead before it.
    // Newer gains that are no higher make older, higher ones irrelevant.
    while (m_holdSize > 0 &&
           m_holdGains[(m_holdFront + m_holdSize - 1) % kHoldCapacity] >= needed) {
        --m_holdSize;
    }
    const unsigned int back = (m_holdFront + m_holdSize) % kHoldCapacity;
    m_holdGains[back] = needed;
    m_holdFrames[back] = m_frame;
    ++m_holdSize;
    if (m_holdFrames[m_holdFront] + kLookAhead < m_frame) {
        m_holdFront = (m_holdFront + 1) % kHoldCapacity;
        --m_holdSize;
    }
    const double held = m_holdGains[m_holdFront];

    // Falls at once, recovers slowly; the last 0.001 dB is skipped, so the
    // gain is exactly 1 again instead of creeping towards it for ever.
    double recovered = m_released + (1.0 - m_released) * m_releaseStep;
    recovered = recovered > 1.0 - kSnapToUnity ? 1.0 : quantizeDown(recovered);
    m_released = std::min(held, recovered);

    // Averaged over the look-ahead, every gain in the average is at most what
    // the sample now leaving the delay needed, so the average is too.
    m_recentSum += m_released - m_recentGains[m_position];
    m_recentGains[m_position] = m_released;
    m_gain = m_recentSum / double(kLookAhead);

    const double delayed = m_delayed[m_position];
    m_delayed[m_position] = sample;
    m_position = (m_position + 1) % kLookAhead;
    ++m_frame;

    const double out = delayed * m_gain;
    assert(std::abs(out) <= 1.0);
    return out;
}

void OutputStage::process(double* samples, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        samples[i] = process(samples[i]);
    }
}
