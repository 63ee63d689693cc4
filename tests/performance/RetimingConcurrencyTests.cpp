#include "audio/Synthesizer.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <stk/Stk.h>

namespace {

// The tempo changes, a track doubles and halves and notes come in, while an
// audio thread renders the performance's root the whole time: every loop's
// duration, notes and playhead change between two of its passes.
// ThreadSanitizer watches the sanitizer run of this test.
TEST(RetimingConcurrency, TheTempoAndLoopLengthsChangeWhileTheRootRenders) {
    stk::Stk::setSampleRate(44100.0);
    Performance performance;
    performance.setLatencyCompensation(false);
    performance.addTrack();
    performance.addTrack();
    std::atomic<bool> done{false};
    std::atomic<long> frames{0};
    Synthesizer& root = *performance.synthesizer();
    std::thread audio([&] {
        std::vector<double> buffer(256);
        while (!done.load()) {
            root.render(buffer.data(), 256);
            frames.fetch_add(256);
        }
    });
    for (int round = 0; round < 200; ++round) {
        for (Track* track : performance.tracks()) {
            performance.insertNote(*track, 60 + round % 12);
        }
        double bpm = round % 2 == 0 ? 250.0 : 120.0;
        std::vector<std::unique_ptr<TrackContent>> sides = performance.retimed(bpm);
        performance.swapContents(sides, &bpm, true);
        Track& first = *performance.tracks()[0];
        TrackContent longer(first.duration() * 2, {Note(10, 20, 440.0, 1.0)});
        performance.swapContent(first, longer);
        performance.swapContent(first, longer);
        std::this_thread::yield();
    }
    while (frames.load() < 44100) {
        std::this_thread::yield();
    }
    done = true;
    audio.join();
    EXPECT_EQ(performance.tracks()[0]->duration(), performance.tracks()[1]->duration());
    EXPECT_LT(performance.tracks()[0]->nextSample(), performance.tracks()[0]->duration());
}

} // namespace
