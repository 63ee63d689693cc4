#include "audio/AudioStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

// RtAudio's thread reports while the main thread looks: the main thread
// sees the whole first text or nothing, never a half-written one.
TEST(StreamLossCrossing, TheMainThreadTakesTheWholeFirstReport) {
    const std::string first(200, 'a');
    for (int round = 0; round < 200; ++round) {
        AudioStream stream;
        StreamLoss& loss = stream.loss();
        std::thread audio([&loss, &first] {
            loss.report(first);
            loss.report(std::string(200, 'b'));
        });
        std::optional<std::string> taken;
        while (!(taken = loss.take())) {
            std::this_thread::yield();
        }
        audio.join();
        ASSERT_EQ(*taken, first);
        EXPECT_TRUE(loss.happened());
    }
}

} // namespace
