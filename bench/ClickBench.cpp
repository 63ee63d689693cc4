// What the click costs the audio thread: a second of 512-frame callbacks
// of eight plucked-string loops, as the stream's callback plays them,
// without a click voice, with the voice but the click off, and with the
// click on every beat. The cases are measured interleaved in this process
// as thread CPU time, the minimum of 15 repetitions each.
//
//   build/bench/click_bench

#include "audio/AudioStream.h"
#include "audio/Metronome.h"
#include "audio/OutputStage.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/Track.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;
constexpr unsigned int kBuffer = 512;
constexpr unsigned int kLoop = 4 * kRate;
constexpr int kRepetitions = 15;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Loops {
    Loops() {
        for (unsigned int t = 0; t < 8; ++t) {
            tracks.push_back(std::make_unique<Track>(kLoop, TrackSynthesizer::kPluckedString));
            for (unsigned int n = 0; n < 16; ++n) {
                tracks.back()->addNote(n * (kLoop / 16) + t * 100, n * (kLoop / 16) + 1000,
                                       110.0 * (1 + t % 4), 0.5);
            }
            auto* node = new TrackSynthesizer(tracks.back().get());
            root.addChild(node);
            node->instrument(TrackSynthesizer::kPluckedString);
        }
        click.settings().loopFrames.store(kLoop);
    }
    ~Loops() { root.removeAllChildren(); }

    // One second of callbacks; the thread CPU time it took.
    double second(Metronome* withClick) {
        AudioCallbackData data{.root = &root, .stage = &stage, .click = withClick};
        std::vector<double> out(kBuffer);
        const double start = threadSeconds();
        for (unsigned int done = 0; done < kRate; done += kBuffer) {
            audioCallback(out.data(), nullptr, kBuffer, 0.0, 0, &data);
        }
        return threadSeconds() - start;
    }

    std::vector<std::unique_ptr<Track>> tracks;
    Synthesizer root;
    OutputStage stage{double(kRate)};
    Metronome click{root, double(kRate)};
};

} // namespace

int main() {
    Loops loops;
    double without = 1e9;
    double voiceOff = 1e9;
    double clicking = 1e9;
    for (int r = 0; r < kRepetitions; ++r) {
        without = std::min(without, loops.second(nullptr));
        loops.click.settings().on.store(false);
        voiceOff = std::min(voiceOff, loops.second(&loops.click));
        loops.click.settings().on.store(true);
        clicking = std::min(clicking, loops.second(&loops.click));
    }
    std::printf("a second of eight plucked loops, 512-frame callbacks, thread CPU time "
                "(min of %d)\n",
                kRepetitions);
    std::printf("  no click voice      %8.3f ms\n", 1000.0 * without);
    std::printf("  the voice, click off %7.3f ms (%+.3f ms)\n", 1000.0 * voiceOff,
                1000.0 * (voiceOff - without));
    std::printf("  the click on         %7.3f ms (%+.3f ms)\n", 1000.0 * clicking,
                1000.0 * (clicking - without));
    return 0;
}
