// How many plucked tracks play in real time through a real output stream:
// for the tree ticked frame by frame and rendered in whole buffers, the most
// tracks (of 100 notes each) that play for ten seconds with no late buffer.
// A buffer is late when the callback needs longer to fill it than it takes
// to play (512 frames, 11.6 ms); the stream is opened as the program opens
// it (RtAudio, the default device, 512 frames x 8 buffers). Run it against
// the test sound server:
//
//   scripts/with-sound.sh build/bench/realtime_bench [seconds]

#include "audio/AudioStream.h"
#include "bench/BenchEngine.h"

#include <RtAudio.h>
#include <stk/Stk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Trial {
    benchengine::Engine engine;
    bool render;
    std::atomic<long> buffers{0};
    std::atomic<long> late{0};
    std::atomic<double> slowest{0.0};

    Trial(int tracks, bool useRender) : engine(tracks, 100), render(useRender) {}
};

// The first half second is not counted: the instruments are made then.
constexpr long kWarmUpBuffers = 44;

int callback(void* outputBuffer, void*, unsigned int frames, double, RtAudioStreamStatus,
             void* userData) {
    flushDenormalsToZero();
    auto* trial = static_cast<Trial*>(userData);
    auto* out = static_cast<double*>(outputBuffer);
    const Clock::time_point start = Clock::now();
    if (trial->render) {
        trial->engine.root.render(out, frames);
    } else {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = trial->engine.root.tick(0.0);
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (trial->buffers.fetch_add(1) >= kWarmUpBuffers) {
        if (took > double(frames) / stk::Stk::sampleRate()) {
            trial->late.fetch_add(1);
        }
        if (took > trial->slowest.load()) {
            trial->slowest.store(took);
        }
    }
    return 0;
}

// Whether `tracks` tracks play for `seconds` with no late buffer; stops at
// the first late one.
bool playsInRealTime(int tracks, bool render, double seconds, double* slowest) {
    Trial trial(tracks, render);
    RtAudio audio(RtAudio::UNSPECIFIED);
    RtAudio::StreamParameters output;
    output.deviceId = audio.getDefaultOutputDevice();
    output.nChannels = 1;
    unsigned int bufferFrames = benchengine::kBuffer;
    RtAudio::StreamOptions options;
    options.numberOfBuffers = 8;
    options.streamName = "brindova realtime bench";
    try {
        audio.openStream(&output, nullptr, RTAUDIO_FLOAT64, unsigned(stk::Stk::sampleRate()),
                         &bufferFrames, &callback, &trial, &options);
        audio.startStream();
    } catch (const RtAudioError& error) {
        error.printMessage();
        std::exit(2);
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds + 0.5);
    while (Clock::now() < end && trial.late.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    audio.stopStream();
    audio.closeStream();
    *slowest = trial.slowest.load();
    return trial.late.load() == 0 && trial.buffers.load() > kWarmUpBuffers;
}

// The most tracks that play in real time: doubling, then halving the gap.
int mostTracks(bool render, double seconds) {
    double slowest = 0.0;
    int good = 0;
    int bad = 8;
    while (playsInRealTime(bad, render, seconds, &slowest)) {
        std::printf("  %s %4d tracks: in time (slowest buffer %.2f ms)\n", render ? "render" : "tick  ",
                    bad, 1e3 * slowest);
        good = bad;
        bad *= 2;
    }
    std::printf("  %s %4d tracks: late\n", render ? "render" : "tick  ", bad);
    while (bad - good > std::max(1, good / 16)) {
        const int middle = (good + bad) / 2;
        if (playsInRealTime(middle, render, seconds, &slowest)) {
            std::printf("  %s %4d tracks: in time (slowest buffer %.2f ms)\n",
                        render ? "render" : "tick  ", middle, 1e3 * slowest);
            good = middle;
        } else {
            std::printf("  %s %4d tracks: late\n", render ? "render" : "tick  ", middle);
            bad = middle;
        }
    }
    return good;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::printf("Plucked tracks of 100 notes that play %.0f s through the output stream with no "
                "late buffer\n",
                seconds);
    const int ticked = mostTracks(false, seconds);
    const int rendered = mostTracks(true, seconds);
    std::printf("frame by frame (tick): %d tracks\nwhole buffers (render): %d tracks\n", ticked,
                rendered);
    return 0;
}
