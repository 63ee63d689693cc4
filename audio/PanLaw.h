#pragma once

// Equal-power panning: where a track sits between the speakers, as the
// gains its mono sound takes on the left and on the right. The power of the
// two sides together is the same at every pan, and in the middle each side
// gets the mono sample exactly as it is (a gain of 1, not 1/sqrt(2)), so a
// project nobody pans plays on each side what the mono mix played.

#include <cmath>
#include <numbers>

namespace panlaw {

struct Gains {
    double left;
    double right;
};

// `pan` from -1 (left) to +1 (right); values beyond are taken as the ends.
// The sum of the squares of the two gains is 2 everywhere; the far side of
// either end is exactly 0.
inline Gains gains(double pan) {
    if (pan == 0.0) {
        return {1.0, 1.0}; // exactly, where sqrt(2) * cos(pi / 4) is not
    }
    if (pan <= -1.0) {
        return {std::numbers::sqrt2, 0.0};
    }
    if (pan >= 1.0) {
        return {0.0, std::numbers::sqrt2}; // cos(pi / 2) is not quite 0
    }
    const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    return {std::numbers::sqrt2 * std::cos(angle), std::numbers::sqrt2 * std::sin(angle)};
}

} // namespace panlaw
