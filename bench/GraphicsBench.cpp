// What one redraw of the scene costs with 16 tracks of 1000 notes each, drawn
// as the performance view draws them: stepping the tree (interpolate), and
// clearing and drawing it (render) in a real GLX context, with glFinish so
// the time includes the drawing itself and not just queueing it.
//
// It draws on the X display that DISPLAY names and starts none itself; with
// no DISPLAY every case is skipped. Run it on a display of its own with
//   scripts/with-display.sh build/bench/graphics_bench
// (Mesa's llvmpipe there: the figures are a software renderer's.)

#include "graphics/GlxPbuffer.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "graphics/XGfx.h"
#include "model/Track.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kNotesPerTrack = 1000;
constexpr unsigned int kLoop = 4 * 44100;
constexpr int kWidth = 800;
constexpr int kBarHeight = 100;
constexpr int kHeight = kTracks * kBarHeight; // every bar on screen

// The view's GL state, its tree and its tracks, the newest track selected.
struct Scene {
    GlxPbuffer context{kWidth, kHeight};
    std::vector<std::unique_ptr<Track>> tracks;
    std::unique_ptr<Renderer> root = std::make_unique<Renderer>();

    Scene() {
        if (!context.current()) {
            return;
        }
        SceneSetup::prepareOpenGL();
        SceneSetup::updateMatrices(kWidth, kHeight, 1.0);

        std::mt19937 random(42);
        std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
        for (int t = 0; t < kTracks; ++t) {
            auto track = std::make_unique<Track>(kLoop, 0);
            for (int n = 0; n < kNotesPerTrack; ++n) {
                const unsigned int start = position(random);
                track->addNote(start, start + 1000, 440.0, 1.0); // some fold past the end
            }
            track->setNextSample(position(random));
            if (t == kTracks - 1) {
                track->select();
            }
            TrackRenderer* bar = TrackBar::make(track.get(), kWidth, kBarHeight);
            bar->setPosition(0, float((kTracks - 1 - t) * kBarHeight), 0);
            root->addChild(bar);
            tracks.push_back(std::move(track));
        }
        for (int frame = 0; frame < 600; ++frame) { // ten seconds: every glide settles
            root->interpolate(1.0f / 60.0f);
        }
    }
    ~Scene() { root.reset(); } // the nodes go before the tracks they point to

    // The playheads move between redraws, as the audio thread moves them.
    void advancePlayheads() {
        for (auto& track : tracks) {
            track->setNextSample(track->nextSample() + 735); // 1/60 s of frames
        }
    }

    // Rate 1 for 1 s lands the heights; every other value is at its goal already.
    void setBarHeight(float height) {
        for (unsigned int i = 0; i < root->numChildren(); ++i) {
            if (auto* bar = dynamic_cast<TrackRenderer*>(root->childAt(i))) {
                bar->setHeight(height);
            }
        }
        root->interpolate(1.0f);
    }

    void draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        root->render();
        glFinish();
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

bool ready(benchmark::State& state) {
    if (!scene().context.current()) {
        state.SkipWithError(scene().context.error().c_str());
        return false;
    }
    return true;
}

void count(benchmark::State& state) {
    state.counters["notes"] = kTracks * kNotesPerTrack;
}

// Stepping the ten animated values of every node, and width and height.
void BM_Interpolate(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    for (auto _ : state) {
        scene().root->interpolate(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_Interpolate);

// Clearing and drawing 16000 note rectangles and 16 playheads, to the end.
// The argument is the bars' height: 100 as the view has them, 1 to see what
// the calls cost apart from filling the pixels.
void BM_Render(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    scene().setBarHeight(float(state.range(0)));
    for (auto _ : state) {
        scene().advancePlayheads();
        scene().draw();
    }
    count(state);
}
// Wall time: llvmpipe rasterises on threads of its own.
BENCHMARK(BM_Render)->Arg(kBarHeight)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole redraw as the view does it: clock, step, clear, draw.
void BM_Frame(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    scene().setBarHeight(kBarHeight);
    for (auto _ : state) {
        scene().advancePlayheads();
        XGfx::getCurrentTime(true);
        scene().root->interpolate(XGfx::delta());
        scene().draw();
    }
    count(state);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
