#pragma once

// The engine the benchmarks play: N tracks of M notes anywhere in a
// four-second loop (a quarter of them strike in any second), under one root;
// plucked strings unless another instrument is named.

#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace benchengine {

constexpr unsigned int kFramesPerSecond = 44100;
constexpr unsigned int kLoop = 4 * 44100;
constexpr unsigned int kBuffer = 512;

// Where results go, so the compiler keeps the work.
inline volatile double g_sink = 0.0;

struct Engine {
    Synthesizer root;
    std::vector<std::unique_ptr<Track>> tracks;

    Engine(int trackCount, int notesPerTrack,
           unsigned int instrument = TrackSynthesizer::kPluckedString) {
        std::mt19937 random(42);
        std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
        std::uniform_int_distribution<int> key(39, 76);
        for (int t = 0; t < trackCount; ++t) {
            auto track = std::make_unique<Track>(kLoop, instrument);
            for (int n = 0; n < notesPerTrack; ++n) {
                const unsigned int start = position(random);
                track->addNote(start, start + 1000, noteFrequency(key(random)), 1.0);
            }
            root.addChild(new TrackSynthesizer(track.get()));
            tracks.push_back(std::move(track));
        }
    }
    ~Engine() { root.removeAllChildren(); }

    void rewind() {
        for (auto& track : tracks) {
            track->setNextSample(0);
        }
    }
    void tickSecond() {
        rewind();
        double sum = 0.0;
        for (unsigned int i = 0; i < kFramesPerSecond; ++i) {
            sum += root.tick(0.0);
        }
        g_sink = g_sink + sum;
    }
    void renderSecond() {
        rewind();
        double buffer[kBuffer];
        double sum = 0.0;
        for (unsigned int done = 0; done < kFramesPerSecond; done += kBuffer) {
            const unsigned int frames = std::min(kBuffer, kFramesPerSecond - done);
            root.render(buffer, frames);
            sum += buffer[frames - 1];
        }
        g_sink = g_sink + sum;
    }
};

} // namespace benchengine
