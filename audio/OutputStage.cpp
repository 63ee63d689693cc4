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
    m_left = Side{};
    m_right = Side{};
    m_holdFront = 0;
    m_holdSize = 0;
    m_released = 1.0;
    m_recentGains.fill(1.0);
    m_recentSum = double(kLookAhead);
    m_position = 0;
    m_frame = 0;
    m_gain = 1.0;
}

double OutputStage::blocked(Side& side, double input) {
    // One bad sample would stay in the DC blocker's state for good.
    if (!std::isfinite(input)) {
        input = 0.0;
    }
    const double blocked = input - side.lastInput + m_dcPole * side.lastBlocked;
    side.lastInput = input;
    side.lastBlocked = blocked;
    return blocked * m_masterGain;
}

void OutputStage::followPeak(double magnitude) {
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
}

double OutputStage::delayed(Side& side, double sample) const {
    const double leaving = side.delayed[m_position];
    side.delayed[m_position] = sample;
    return leaving;
}

void OutputStage::nextFrame() {
    m_position = (m_position + 1) % kLookAhead;
    ++m_frame;
}

double OutputStage::process(double input) {
    const double sample = blocked(m_left, input);
    followPeak(std::abs(sample));
    const double out = delayed(m_left, sample) * m_gain;
    nextFrame();
    assert(std::abs(out) <= 1.0);
    return out;
}

void OutputStage::processStereo(double& left, double& right) {
    const double leftSample = blocked(m_left, left);
    const double rightSample = blocked(m_right, right);
    followPeak(std::max(std::abs(leftSample), std::abs(rightSample)));
    left = delayed(m_left, leftSample) * m_gain;
    right = delayed(m_right, rightSample) * m_gain;
    nextFrame();
    assert(std::abs(left) <= 1.0 && std::abs(right) <= 1.0);
}

void OutputStage::process(double* samples, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        samples[i] = process(samples[i]);
    }
}

void OutputStage::process(double* samples, unsigned int frames, unsigned int channels) {
    if (channels == 1) {
        process(samples, frames);
        return;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        double* frame = samples + std::size_t(i) * channels;
        processStereo(frame[0], frame[1]);
        std::fill(frame + 2, frame + channels, 0.0);
    }
}
