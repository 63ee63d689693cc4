// How many tracks play in real time through a real output stream: for
// plucked strings, the tree ticked frame by frame and rendered in whole
// buffers, and for a General MIDI piano (FluidSynth) rendered in whole
// buffers, the most tracks (of 100 notes each) that play for ten seconds
// with no late buffer. A buffer is late when the callback needs longer to
// fill it than it takes to play (512 frames, 11.6 ms); the stream is opened
// as the program opens it (RtAudio, the default device, 512 frames x 8
// buffers). The cases run one after the other in one process. Run it
// against the test sound server:
//
//   scripts/with-sound.sh build/bench/realtime_bench [seconds] [FONT.sf2]

#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/SoundFont.h"
#include "bench/BenchEngine.h"

#include <RtAudio.h>
#include <stk/Stk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// What the tracks play and how the tree is asked for its buffers.
struct Case {
    const char* name;
    unsigned int instrument;
    bool render;
};

constexpr Case kCases[] = {
    {"plucked string, frame by frame (tick)", instruments::kPluckedString, false},
    {"plucked string, whole buffers (render)", instruments::kPluckedString, true},
    {"General MIDI piano, whole buffers (render)", instruments::kFirstProgram, true},
};

struct Trial {
    benchengine::Engine engine;
    bool render;
    std::atomic<long> buffers{0};
    std::atomic<long> late{0};
    std::atomic<double> slowest{0.0};

    Trial(int tracks, const Case& c) : engine(tracks, 100, c.instrument), render(c.render) {}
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
bool playsInRealTime(int tracks, const Case& c, double seconds, double* slowest) {
    Trial trial(tracks, c);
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
int mostTracks(const Case& c, double seconds) {
    double slowest = 0.0;
    int good = 0;
    int bad = 8;
    std::printf("%s:\n", c.name);
    while (playsInRealTime(bad, c, seconds, &slowest)) {
        std::printf("  %4d tracks: in time (slowest buffer %.2f ms)\n", bad, 1e3 * slowest);
        good = bad;
        bad *= 2;
    }
    std::printf("  %4d tracks: late\n", bad);
    while (bad - good > std::max(1, good / 16)) {
        const int middle = (good + bad) / 2;
        if (playsInRealTime(middle, c, seconds, &slowest)) {
            std::printf("  %4d tracks: in time (slowest buffer %.2f ms)\n", middle, 1e3 * slowest);
            good = middle;
        } else {
            std::printf("  %4d tracks: late\n", middle);
            bad = middle;
        }
    }
    return good;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string fontPath = argc > 2 ? argv[2] : defaultSoundFontPath();
    std::string error;
    std::shared_ptr<const SoundFont> font = SoundFont::load(fontPath, error);
    if (font == nullptr) {
        std::fprintf(stderr, "cannot read the sound font %s: %s\n", fontPath.c_str(),
                     error.c_str());
        return 1;
    }
    instruments::setSoundFont(font);
    std::printf("Tracks of 100 notes that play %.0f s through the output stream with no late "
                "buffer (sound font %s)\n",
                seconds, fontPath.c_str());
    int most[std::size(kCases)] = {};
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        most[i] = mostTracks(kCases[i], seconds);
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::printf("%-44s %4d tracks\n", kCases[i].name, most[i]);
    }
    return 0;
}
