#include "audio/Metronome.h"
#include "audio/Synthesizer.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <stk/Stk.h>

namespace {

// An audio thread renders the root and the click over it, as the stream's
// callback does, while the main thread pauses and resumes through count-ins,
// adds and takes away tracks, turns the click on and off, changes its level
// and re-times the project: the click reads the nodes only under the root's
// lock and its settings only through their atomics. ThreadSanitizer watches
// the sanitizer run of this test.
TEST(ClickConcurrency, TheClickFollowsTheLoopsWhileEverythingChanges) {
    stk::Stk::setSampleRate(44100.0);
    Performance performance;
    performance.setLatencyCompensation(false);
    performance.setCountIn(true);
    performance.setClick(true);
    performance.addTrack();
    std::atomic<bool> done{false};
    std::atomic<long> frames{0};
    std::atomic<double> loudest{0.0};
    Synthesizer& root = *performance.synthesizer();
    Metronome& click = performance.metronome();
    std::thread audio([&] {
        std::vector<double> buffer(256);
        while (!done.load()) {
            root.render(buffer.data(), 256);
            click.render(buffer.data(), 256, 1);
            for (double sample : buffer) {
                loudest.store(std::max(loudest.load(), std::abs(sample)));
            }
            frames.fetch_add(256);
        }
    });
    std::vector<Track*> taken;
    for (int round = 0; round < 300; ++round) {
        performance.setPaused(round % 2 == 0);
        if (round % 3 == 0) {
            performance.addTrack();
        } else if (round % 3 == 1 && performance.tracks().size() > 1) {
            taken.push_back(performance.tracks().back());
            performance.takeTrack(taken.back());
        }
        performance.setClick(round % 5 != 0);
        performance.setClickLevelDb(float(-(round % 30)));
        if (round % 7 == 0) {
            double bpm = round % 2 == 0 ? 250.0 : 120.0;
            std::vector<std::unique_ptr<TrackContent>> sides = performance.retimed(bpm);
            performance.swapContents(sides, &bpm, true);
        }
        std::this_thread::yield();
    }
    performance.setPaused(false);
    while (frames.load() < 44100) {
        std::this_thread::yield();
    }
    done = true;
    audio.join();
    for (Track* track : taken) {
        delete track;
    }
    EXPECT_GT(loudest.load(), 0.0) << "the click never sounded";
    const Track& first = *performance.tracks()[0];
    for (const Track* track : performance.tracks()) {
        if (track->duration() == first.duration()) {
            EXPECT_EQ(track->nextSample(), first.nextSample()) << "out of step";
        }
    }
}

} // namespace
