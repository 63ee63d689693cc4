// How fast a project exports, as a multiple of real time: seconds of sound
// out per second of the exporting thread's CPU time ("x_realtime"), for 1, 8
// and 64 plucked tracks of 16 notes in a four-second loop, two passes plus
// the tail. "Render" is the offline render alone; "ToWav" and "ToFlac" write
// the file through libsndfile as the export does; "MakeAndFree" times making
// and freeing the render's tree; "TreeAlone" renders the
// same tree bare for as many frames, the engine's own cost. Each case runs three
// times; the "_min" line holds the fastest time and the slowest run's
// x_realtime, a floor (the machine's other load only ever slows a run down).

#include "audio/ExportJob.h"
#include "audio/OfflineRender.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;
constexpr unsigned int kLoop = 4 * 44100;
constexpr int kNotesPerTrack = 16;

std::vector<std::unique_ptr<Track>> projectTracks(int trackCount) {
    std::mt19937 random(42);
    std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
    std::uniform_int_distribution<int> key(45, 76);
    std::vector<std::unique_ptr<Track>> tracks;
    for (int t = 0; t < trackCount; ++t) {
        auto track = std::make_unique<Track>(kLoop, 0);
        for (int n = 0; n < kNotesPerTrack; ++n) {
            const unsigned int start = position(random);
            track->addNote(start, start + 1000, noteFrequency(key(random)), 1.0);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::unique_ptr<OfflineRender> project(int trackCount) {
    return std::make_unique<OfflineRender>(projectTracks(trackCount), 2, kRate);
}

void report(benchmark::State& state, double frames) {
    state.counters["x_realtime"] =
        benchmark::Counter(frames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportRender(benchmark::State& state) {
    std::vector<float> block(16384);
    double frames = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto render = project(int(state.range(0)));
        state.ResumeTiming();
        while (render->render(block.data(), block.size() / render->channels()) > 0) {
            benchmark::DoNotOptimize(block.data());
        }
        frames = double(render->framesRendered());
        state.PauseTiming();
        render.reset();
        state.ResumeTiming();
    }
    report(state, frames);
}

// The floor beside the render: the same tree rendered bare for as many
// frames as the export gives, with no output stage, tail search or conversion.
void BM_TreeAlone(benchmark::State& state) {
    double frames = 0.0;
    {
        auto render = project(int(state.range(0)));
        std::vector<float> block(16384);
        while (render->render(block.data(), block.size() / render->channels()) > 0) {
        }
        frames = double(render->framesRendered());
    }
    double sink = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tracks = projectTracks(int(state.range(0)));
        auto root = std::make_unique<Synthesizer>();
        for (const auto& track : tracks) {
            root->addChild(new TrackSynthesizer(track.get()));
        }
        std::vector<double> block(Synthesizer::kRenderFrames);
        state.ResumeTiming();
        for (long left = long(frames); left > 0; left -= long(block.size())) {
            const auto count = unsigned(std::min(left, long(block.size())));
            root->render(block.data(), count);
            sink += block[0];
        }
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink);
    report(state, frames);
}

// Making an export's tree and freeing it again, instruments and all: the
// main thread's cost of starting one. No lock of the live tree's is held
// meanwhile, so the audio thread never waits this long.
void BM_ExportMakeAndFree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tracks = projectTracks(int(state.range(0)));
        state.ResumeTiming();
        auto render = std::make_unique<OfflineRender>(std::move(tracks), 2, kRate);
        benchmark::DoNotOptimize(render.get());
        render.reset();
    }
}

void exportCase(benchmark::State& state, SoundFormat format, const char* extension) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("brindova-export-bench-" + std::to_string(::getpid()) + extension);
    double frames = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto render = project(int(state.range(0)));
        state.ResumeTiming();
        const ExportResult result = exportToFile(*render, path.string(), format, int(kRate));
        if (result.outcome != ExportResult::Outcome::Written) {
            state.SkipWithError(result.detail.c_str());
            break;
        }
        frames = double(result.frames);
        state.PauseTiming();
        render.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    report(state, frames);
}

void BM_ExportToWav(benchmark::State& state) {
    exportCase(state, SoundFormat::WavFloat32, ".wav");
}

void BM_ExportToFlac(benchmark::State& state) {
    exportCase(state, SoundFormat::Flac, ".flac");
}

void tracks(benchmark::internal::Benchmark* bench) {
    bench->ArgName("tracks")->Arg(1)->Arg(8)->Arg(64);
    bench->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);
    bench->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_TreeAlone)->Apply(tracks);
BENCHMARK(BM_ExportRender)->Apply(tracks);
BENCHMARK(BM_ExportMakeAndFree)->Apply(tracks);
BENCHMARK(BM_ExportToWav)->Apply(tracks);
BENCHMARK(BM_ExportToFlac)->Apply(tracks);

BENCHMARK_MAIN();
