/*
 * Finds the buffer's largest absolute sample, fmax passing over any NaN, then raises the shared
 * peak once.
 */
#include "audio/LevelMeter.h"

#include <cmath>

void LevelMeter::measure(const double* samples, unsigned int frames, unsigned int channels) {
    double peak = 0.0;
    const unsigned int count = frames * channels;
    for (unsigned int i = 0; i < count; ++i) {
        peak = std::fmax(peak, std::fabs(samples[i]));
    }
    raise(m_peak, float(peak));
}
