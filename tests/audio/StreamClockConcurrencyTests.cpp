#include "audio/StreamClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The audio thread moves a playhead inside each callback while the main
// thread reads the clock with the playhead: every reading it gets describes
// the playhead it read, never one a callback in progress has moved on.
TEST(StreamClockCrossing, EveryReadingMatchesThePlayheadReadWithIt) {
    StreamClock clock;
    std::atomic<std::uint64_t> playhead{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (unsigned int frames = 1; !done.load(std::memory_order_acquire);
             frames = frames % 300 + 1) {
            const StreamClock::Pass pass(&clock, frames);
            for (unsigned int i = 0; i < frames; ++i) { // frame by frame, as a track's fade does
                playhead.store(playhead.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
            }
            std::this_thread::yield(); // between callbacks, as a blocking write waits
        }
    });
    while (!clock.read().has_value()) {
        std::this_thread::yield();
    }
    long readings = 0;
    long mismatched = 0;
    for (int i = 0; i < 200000 || readings < 1000; ++i) {
        std::uint64_t seen = 0;
        const std::optional<StreamClock::Reading> reading =
            clock.read([&] { seen = playhead.load(std::memory_order_relaxed); });
        if (reading) {
            ++readings;
            mismatched += seen != reading->framesBefore + reading->frames ? 1 : 0;
        }
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(readings, 0);
    EXPECT_EQ(mismatched, 0);
}

} // namespace
