#include "tests/support/Pitch.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    end = std::min(end, samples.size());
    if (begin >= end) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += double(samples[i]) * double(samples[i]);
    }
    return std::sqrt(sum / double(end - begin));
}

double dominantFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t end,
                         double rate, double low, double high) {
    // The fundamental by the cumulative mean normalised difference (YIN), so
    // that a string's strong upper partials do not pass for its pitch.
    end = std::min(end, samples.size());
    const auto minLag = std::size_t(rate / high);
    const auto maxLag = std::size_t(rate / low) + 1;
    if (end <= begin + 2 * maxLag + 2) {
        return 0.0;
    }
    // Every lag below reads up to maxLag + 1 samples past the window.
    const std::size_t window = end - begin - maxLag - 2;
    std::vector<double> difference(maxLag + 2, 0.0);
    for (std::size_t lag = 1; lag < difference.size(); ++lag) {
        double sum = 0.0;
        for (std::size_t i = begin; i < begin + window; ++i) {
            const double d = double(samples[i]) - double(samples[i + lag]);
            sum += d * d;
        }
        difference[lag] = sum;
    }
    std::vector<double> normalised(difference.size(), 1.0);
    double running = 0.0;
    for (std::size_t lag = 1; lag < difference.size(); ++lag) {
        running += difference[lag];
        normalised[lag] = running > 0.0 ? difference[lag] * double(lag) / running : 1.0;
    }
    std::size_t best = 0;
    for (std::size_t lag = std::max<std::size_t>(minLag, 2); lag <= maxLag; ++lag) {
        if (normalised[lag] < 0.2) {
            while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag]) {
                ++lag;
            }
            best = lag;
            break;
        }
    }
    if (best == 0) {
        best = std::size_t(std::min_element(normalised.begin() + std::ptrdiff_t(minLag),
                                            normalised.begin() + std::ptrdiff_t(maxLag)) -
                           normalised.begin());
    }
    // The dip found may lie at a half or a third of the period (a pluck's
    // random start can make its second or third partial repeat closely) or at
    // two or three periods (other strings ringing under the note). Of the dips
    // at those ratios to it, the shortest that repeats nearly as closely as
    // the deepest of them is the period.
    const auto dipNear = [&](std::size_t centre) {
        return std::size_t(std::min_element(normalised.begin() + std::ptrdiff_t(centre - 2),
                                            normalised.begin() + std::ptrdiff_t(centre + 3)) -
                           normalised.begin());
    };
    std::vector<std::size_t> related;
    for (std::size_t part : {3u, 2u}) {
        if ((best + part / 2) / part >= std::max<std::size_t>(minLag, 2) + 2) {
            related.push_back(dipNear((best + part / 2) / part));
        }
    }
    related.push_back(best);
    for (std::size_t whole : {2u, 3u}) {
        if (whole * best + 2 <= maxLag) {
            related.push_back(dipNear(whole * best));
        }
    }
    double deepest = normalised[best];
    for (std::size_t lag : related) {
        deepest = std::min(deepest, normalised[lag]);
    }
    best = *std::find_if(related.begin(), related.end(), [&](std::size_t lag) {
        return normalised[lag] <= std::max(5.0 * deepest, deepest + 0.03);
    });
    // Parabolic interpolation between neighbouring lags, on the plain
    // difference: the normalised one is tilted by its lag factor, which moves
    // the vertex by cents at short periods.
    const double a = difference[best - 1];
    const double b = difference[best];
    const double c = difference[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (double(best) + shift);
}

float peak(const std::vector<float>& samples) {
    float largest = 0.0f;
    for (float sample : samples) {
        largest = std::max(largest, std::abs(sample));
    }
    return largest;
}

std::size_t clippedSamples(const std::vector<float>& samples) {
    return std::size_t(std::count_if(samples.begin(), samples.end(), [](float sample) {
        return std::abs(sample) >= 32767.0f / 32768.0f;
    }));
}

double largestSecondMean(const std::vector<float>& samples, std::size_t from, double rate) {
    const auto second = std::size_t(rate);
    double largest = 0.0;
    for (std::size_t start = from; start + second <= samples.size(); start += second) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + second; ++i) {
            sum += double(samples[i]);
        }
        largest = std::max(largest, std::abs(sum / double(second)));
    }
    return largest;
}

double cents(double measured, double expected) {
    return 1200.0 * std::log2(measured / expected);
}

std::size_t onset(const std::vector<float>& samples, double threshold, std::size_t from) {
    constexpr std::size_t window = 441;
    for (std::size_t i = from; i + window <= samples.size(); i += window / 4) {
        if (rms(samples, i, i + window) > threshold) {
            return i;
        }
    }
    return samples.size();
}

std::size_t firstAbove(const std::vector<float>& samples, double level, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > level) {
            return i;
        }
    }
    return samples.size();
}

} // namespace testsupport
