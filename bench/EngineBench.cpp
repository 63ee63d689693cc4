// What one second of audio (44100 root ticks) costs for N plucked tracks of
// M notes each, against the floor of 8 x N bare plucked-string voice ticks
// per frame. Prints each case's ratio to its floor at the end.
//
// Two kinds of cases: "played", notes anywhere in the four-second loop, so a
// quarter of them are struck in each measured second; and "held", the same
// number of notes all in the loop's last three seconds, which the measured
// second never reaches: what holding notes costs, apart from striking them.
// A strike costs what STK's string needs to pluck (it fills its delay line).

#include "audio/AudioStream.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"

#include <benchmark/benchmark.h>
#include <stk/Plucked.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 44100;
constexpr unsigned int kLoop = 4 * 44100;

struct Engine {
    Synthesizer root;
    std::vector<std::unique_ptr<Track>> tracks;

    Engine(int trackCount, int notesPerTrack, unsigned int firstStart = 0) {
        std::mt19937 random(42);
        std::uniform_int_distribution<unsigned int> position(firstStart, kLoop - 1);
        std::uniform_int_distribution<int> key(39, 76);
        for (int t = 0; t < trackCount; ++t) {
            auto track = std::make_unique<Track>(kLoop, 0);
            for (int n = 0; n < notesPerTrack; ++n) {
                const unsigned int start = position(random);
                track->addNote(start, start + 1000,
                               8.1757989156 * std::pow(2.0, double(key(random)) / 12.0), 1.0);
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
};

void BM_EngineHeld(benchmark::State& state) {
    Engine engine(int(state.range(0)), int(state.range(1)), kFramesPerSecond);
    double sink = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.rewind();
        state.ResumeTiming();
        for (int i = 0; i < kFramesPerSecond; ++i) {
            sink += engine.root.tick(0.0);
        }
    }
    benchmark::DoNotOptimize(sink);
}

void BM_PluckStrike(benchmark::State& state) {
    stk::Plucked voice(110.0);
    double frequency = 110.0;
    for (auto _ : state) {
        voice.noteOn(frequency, 1.0);
        frequency = frequency > 800.0 ? 110.0 : frequency * 1.0594630943592953;
    }
}

void BM_Engine(benchmark::State& state) {
    Engine engine(int(state.range(0)), int(state.range(1)));
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerSecond; ++i) {
            sink += engine.root.tick(0.0);
        }
    }
    benchmark::DoNotOptimize(sink);
}

void BM_Floor(benchmark::State& state) {
    std::vector<std::unique_ptr<stk::Plucked>> voices;
    for (int i = 0; i < 8 * state.range(0); ++i) {
        voices.push_back(std::make_unique<stk::Plucked>(110.0));
        voices.back()->noteOn(220.0 + i, 1.0);
    }
    double sink = 0.0;
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerSecond; ++f) {
            for (auto& voice : voices) {
                sink += voice->tick();
            }
        }
    }
    benchmark::DoNotOptimize(sink);
}

// Medians of three runs: a busy machine shifts single runs by 10 % and more.
BENCHMARK(BM_Floor)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Engine)
    ->ArgsProduct({{1, 8, 64}, {0, 100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_EngineHeld)
    ->ArgsProduct({{1, 8, 64}, {0, 100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_PluckStrike)->Unit(benchmark::kMicrosecond);

// Collects the times and prints the ratios once every case has run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                const std::string& args = run.run_name.args;
                m_times[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
                    run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nOne second of audio, ratio to 8 x N bare voice ticks per frame\n");
        std::printf("%8s %8s %12s %12s %12s %8s %8s\n", "tracks", "notes", "played ms", "held ms",
                    "floor ms", "played", "held");
        for (int tracks : {1, 8, 64}) {
            const double floor = time("BM_Floor/" + std::to_string(tracks));
            for (int notes : {0, 100, 1000, 10000}) {
                const std::string args = std::to_string(tracks) + "/" + std::to_string(notes);
                const double played = time("BM_Engine/" + args);
                const double held = time("BM_EngineHeld/" + args);
                if (floor == 0.0) {
                    continue;
                }
                std::printf("%8d %8d %12.2f %12.2f %12.2f %8.2f %8.2f\n", tracks, notes, played,
                            held, floor, played / floor, held / floor);
            }
        }
        const auto ratio = [&](const std::string& a, const std::string& b) {
            return time(b) > 0.0 ? time(a) / time(b) : 0.0;
        };
        std::printf("\nWith notes / without, same number of tracks:        played   held\n");
        std::printf("  8 tracks, 10000 notes each                         %6.2f %6.2f\n",
                    ratio("BM_Engine/8/10000", "BM_Engine/8/0"),
                    ratio("BM_EngineHeld/8/10000", "BM_EngineHeld/8/0"));
        std::printf("  64 tracks, 1000 notes each                         %6.2f %6.2f\n",
                    ratio("BM_Engine/64/1000", "BM_Engine/64/0"),
                    ratio("BM_EngineHeld/64/1000", "BM_EngineHeld/64/0"));
        std::printf("One strike of a plucked voice: %.2f us\n", time("BM_PluckStrike"));
    }

private:
    double time(const std::string& name) const {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    flushDenormalsToZero(); // as the audio thread does
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
