#pragma once

// Median and range of a set of measurements, as the timing benchmarks print them.

#include <algorithm>
#include <vector>

namespace bench {

struct Figures {
    double median = 0.0, low = 0.0, high = 0.0;
};

inline Figures figures(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

} // namespace bench
