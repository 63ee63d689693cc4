#pragma once

// Loudness and pitch of a stretch of recorded sound.

#include <cstddef>
#include <vector>

namespace testsupport {

// Root mean square of samples [begin, end).
double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end);

// The fundamental frequency, between low and high, of samples [begin, end)
// recorded at `rate`.
double dominantFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t end,
                         double rate, double low = 50.0, double high = 2000.0);

// The largest magnitude among the samples.
float peak(const std::vector<float>& samples);

// Samples at the largest value of a 16-bit sink, where a louder one was clipped.
std::size_t clippedSamples(const std::vector<float>& samples);

// The largest magnitude of the mean over each whole second from `from`.
double largestSecondMean(const std::vector<float>& samples, std::size_t from, double rate);

// How far `measured` lies from `expected`, in cents (hundredths of a semitone).
double cents(double measured, double expected);

// The first sample index from which a 10 ms window is louder than `threshold`,
// or samples.size() when none is.
std::size_t onset(const std::vector<float>& samples, double threshold, std::size_t from = 0);

// The first sample index from `from` whose magnitude exceeds `level`, or
// samples.size(): exact to the sample where a sound starts out of silence.
std::size_t firstAbove(const std::vector<float>& samples, double level, std::size_t from = 0);

} // namespace testsupport
