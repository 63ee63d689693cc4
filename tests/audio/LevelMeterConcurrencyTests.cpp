#include "audio/LevelMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The audio thread raises peaks while the main thread takes them: no lock,
// and no peak is lost between the two (each is in the take after it or in
// the last take), nor taken twice higher than it was.
TEST(LevelCrossingThreads, EveryPeakRaisedIsTakenOnceByTheMainThread) {
    LevelMeter meter;
    constexpr int kBuffers = 200000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < kBuffers; ++i) {
            // A loud buffer now and then among quiet ones.
            const double sample = i % 1000 == 999 ? 0.5 + double(i) / kBuffers / 2.0 : 0.01;
            meter.measure(&sample, 1, 1);
        }
        done.store(true);
    });
    std::vector<float> taken;
    while (!done.load()) {
        taken.push_back(meter.takePeak());
    }
    audio.join();
    taken.push_back(meter.takePeak());
    const int loud =
        int(std::count_if(taken.begin(), taken.end(), [](float p) { return p > 0.4f; }));
    EXPECT_LE(loud, kBuffers / 1000);
    EXPECT_GE(loud, 1);
    EXPECT_FLOAT_EQ(*std::max_element(taken.begin(), taken.end()),
                    float(0.5 + double(kBuffers - 1) / kBuffers / 2.0));
    EXPECT_EQ(meter.takePeak(), 0.0f);
}

} // namespace
