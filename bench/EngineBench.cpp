// What one second of audio costs the engine, frame by frame (the tree's tick)
// and in buffers of 512 frames (render), against the floor: 8 x N bare
// plucked-string voice ticks per frame for N tracks, plus, where notes play,
// the same strikes on those voices. Every case runs once per round, the
// rounds interleave the cases, and each case keeps the least thread CPU time
// of its rounds: a busy machine only ever adds time.
//
//   build/bench/engine_bench [rounds]

#include "audio/AudioStream.h"
#include "bench/BenchEngine.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"

#include <stk/Plucked.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using benchengine::Engine;
using benchengine::kFramesPerSecond;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// 8 bare voices per track, ticked frame by frame; with `strikes`, each plucked
// at the frames where the engine's notes of that track strike, in rotation.
struct Floor {
    struct Strike {
        unsigned int frame;
        std::size_t voice;
        double frequency;
    };
    std::vector<std::unique_ptr<stk::Plucked>> voices;
    std::vector<Strike> strikes;

    Floor(const Engine& engine, bool withStrikes) {
        for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
            for (int v = 0; v < 8; ++v) {
                voices.push_back(
                    std::make_unique<stk::Plucked>(TrackSynthesizer::kLowestPluckedFrequency));
                voices.back()->noteOn(220.0 + double(voices.size()), 1.0);
            }
            if (!withStrikes) {
                continue;
            }
            const Track& track = *engine.tracks[t];
            std::vector<const Note*> due;
            for (unsigned int n = 0; n < track.numNotes(); ++n) {
                if (track.noteAt(n)->startTime() < kFramesPerSecond) {
                    due.push_back(track.noteAt(n));
                }
            }
            std::stable_sort(due.begin(), due.end(), [](const Note* a, const Note* b) {
                return a->startTime() < b->startTime();
            });
            for (std::size_t k = 0; k < due.size(); ++k) {
                strikes.push_back({due[k]->startTime(), 8 * t + k % 8, due[k]->frequency()});
            }
        }
        std::stable_sort(strikes.begin(), strikes.end(),
                         [](const Strike& a, const Strike& b) { return a.frame < b.frame; });
    }
    void tickSecond() {
        double sum = 0.0;
        std::size_t next = 0;
        for (unsigned int f = 0; f < kFramesPerSecond; ++f) {
            for (; next < strikes.size() && strikes[next].frame == f; ++next) {
                voices[strikes[next].voice]->noteOn(strikes[next].frequency, 1.0);
            }
            for (auto& voice : voices) {
                sum += voice->tick();
            }
        }
        benchengine::g_sink = benchengine::g_sink + sum;
    }
};

struct Case {
    std::string name;
    std::function<void()> run;
    double best = std::numeric_limits<double>::infinity();
};

struct Setup {
    int tracks;
    int notes;
    std::unique_ptr<Engine> ticked;
    std::unique_ptr<Engine> rendered;
    std::unique_ptr<Floor> floor;
    std::unique_ptr<Floor> floorWithStrikes;
    Case cases[4];

    Setup(int trackCount, int noteCount)
        : tracks(trackCount), notes(noteCount),
          ticked(std::make_unique<Engine>(trackCount, noteCount)),
          rendered(std::make_unique<Engine>(trackCount, noteCount)),
          floor(std::make_unique<Floor>(*ticked, false)),
          floorWithStrikes(std::make_unique<Floor>(*ticked, true)),
          cases{{"floor", [this] { floor->tickSecond(); }},
                {"floor+strikes", [this] { floorWithStrikes->tickSecond(); }},
                {"tick", [this] { ticked->tickSecond(); }},
                {"render", [this] { rendered->renderSecond(); }}} {}
};

} // namespace

int main(int argc, char** argv) {
    flushDenormalsToZero(); // as the audio thread does
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<std::unique_ptr<Setup>> setups;
    for (const auto& [tracks, notes] :
         {std::pair{1, 0}, {8, 0}, {64, 0}, {8, 1000}, {64, 1000}, {8, 10000}}) {
        setups.push_back(std::make_unique<Setup>(tracks, notes));
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& setup : setups) {
            for (Case& c : setup->cases) {
                const double start = threadSeconds();
                c.run();
                c.best = std::min(c.best, threadSeconds() - start);
            }
        }
    }

    std::printf("One second of audio (44100 frames), least thread CPU time of %d interleaved "
                "rounds\n",
                rounds);
    std::printf("%7s %6s %9s %9s %9s %9s | %10s %10s %12s %12s\n", "tracks", "notes", "floor ms",
                "+strk ms", "tick ms", "render ms", "tick/flr", "render/flr", "tick/flr+st",
                "render/flr+st");
    for (const auto& setup : setups) {
        const double floorMs = 1e3 * setup->cases[0].best;
        const double strikesMs = 1e3 * setup->cases[1].best;
        const double tickMs = 1e3 * setup->cases[2].best;
        const double renderMs = 1e3 * setup->cases[3].best;
        std::printf("%7d %6d %9.2f %9.2f %9.2f %9.2f | %10.2f %10.2f %12.2f %12.2f\n",
                    setup->tracks, setup->notes, floorMs, strikesMs, tickMs, renderMs,
                    tickMs / floorMs, renderMs / floorMs, tickMs / strikesMs,
                    renderMs / strikesMs);
    }
    return 0;
}
