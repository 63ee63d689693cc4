// The MIDI clock on the audio thread as the stream's callback runs it, while
// the main thread changes the tempo and pauses and a sender drains the
// queue on a thread of its own: the audio side makes and frees nothing, and
// the sender gets every message in the order of its frames.

#include "audio/AudioStream.h"
#include "audio/OutputStage.h"
#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "midi/BeatClock.h"
#include "model/Track.h"
#include "tests/audio/CountedMallocs.h"
#include "tests/model/CountedAllocations.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;
constexpr unsigned int kBuffer = 256;
constexpr unsigned int kLoop = 44100; // 4 beats at 240

std::atomic<std::uint64_t> g_now{0};
std::uint64_t now() {
    return g_now.load(std::memory_order_relaxed);
}

TEST(BeatClockOnTheAudioThread, MakesAndFreesNothingAndKeepsItsMessagesInOrder) {
    Synthesizer root;
    OutputStage stage{double(kRate)};
    BeatClock clock(double(kRate), &now);
    Track track(kLoop, 0);
    tracknodes::hang(root, &track);
    clock.set(kLoop, 4, true);
    AudioCallbackData data{.root = &root, .stage = &stage, .clock = &clock};

    std::atomic<bool> playing{true};
    std::vector<ClockMessage> received;
    received.reserve(1 << 16);
    std::thread sender([&] {
        while (playing.load(std::memory_order_acquire)) {
            while (const ClockMessage* message = clock.messages().front()) {
                received.push_back(*message);
                clock.messages().pop();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::atomic<long long> allocations{0};
    std::atomic<long long> mallocs{0};
    std::atomic<bool> rendered{false};
    std::thread audio([&] {
        std::array<double, kBuffer> out{};
        const long long before =
            countedallocations::allocationsOnThisThread() + countedallocations::freesOnThisThread();
        const long long cBefore =
            countedmallocs::mallocsOnThisThread() + countedmallocs::freesOnThisThread();
        for (unsigned int buffer = 0; buffer < 20 * kLoop / kBuffer; ++buffer) {
            audioCallback(out.data(), nullptr, kBuffer, 0.0, 0, &data);
            g_now.fetch_add(kBuffer * 1000000ull / kRate, std::memory_order_relaxed);
            if (buffer % 8 == 0) {
                std::this_thread::yield(); // the main thread's changes fall between buffers
            }
        }
        allocations = countedallocations::allocationsOnThisThread() +
                      countedallocations::freesOnThisThread() - before;
        mallocs =
            countedmallocs::mallocsOnThisThread() + countedmallocs::freesOnThisThread() - cBefore;
        rendered = true;
    });
    // The main thread meanwhile: the setting changes, pauses and returns.
    for (int i = 0; !rendered.load(); ++i) {
        clock.set(kLoop, 4 + i % 2, true);
        if (i % 50 == 25) {
            const auto hold = root.holdChildren();
            track.setPaused(!track.paused());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    audio.join();
    playing = false;
    sender.join();

    EXPECT_EQ(allocations.load(), 0);
    if (countedmallocs::counting()) {
        EXPECT_EQ(mallocs.load(), 0);
    }
    EXPECT_EQ(clock.messages().dropped(), 0u);
    ASSERT_GT(received.size(), 100u);
    for (std::size_t i = 1; i < received.size(); ++i) {
        EXPECT_LE(received[i - 1].renderedAt, received[i].renderedAt) << i;
    }
    tracknodes::unhang(root, &track);
}

} // namespace
