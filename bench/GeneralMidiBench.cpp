// What a General MIDI track costs beside a plucked one, what the sound font
// holds in memory, and how long it takes from start until the first General
// MIDI sound.
//
//   build/bench/general_midi_bench [FONT.sf2]
//
// The two tracks render a second of audio each in turn (interleaved rounds,
// each case keeps its least thread CPU time). Memory is this process's
// resident set before the font is read, after, and with one instrument made
// from it. Start-up runs from reading the font (as the worker thread does)
// to the first non-zero sample of a struck piano note. A window's export
// reads its own copy of the font on its thread before it renders: what that
// costs is the least time of three reads of the copy, and the resident set
// it adds while it is held.

#include "audio/Instruments.h"
#include "audio/SoundFont.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/Track.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr unsigned int kRate = 44100;
constexpr unsigned int kBuffer = 256;
constexpr int kRounds = 15;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

// One track of a loop with a note every quarter second, hung alone under a root.
struct OneTrack {
    explicit OneTrack(unsigned int instrument) : track(kRate, instrument) {
        for (unsigned int at = 0; at < kRate; at += kRate / 4) {
            track.addNote(at, at + 1000, 220.0 * (1.0 + at / double(kRate)), 0.8);
        }
        tracknodes::hangInStep(root, &track, track);
    }
    ~OneTrack() { root.removeAllChildren(); }
    // A second of audio, buffer by buffer, in thread CPU seconds.
    double second() {
        std::vector<double> out(kBuffer);
        const double start = threadSeconds();
        for (unsigned int done = 0; done < kRate; done += kBuffer) {
            root.render(out.data(), kBuffer);
        }
        return threadSeconds() - start;
    }
    Track track;
    Synthesizer root;
};

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : defaultSoundFontPath();
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    const double before = residentMegabytes();

    // Start-up to the first sound.
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    std::shared_ptr<const SoundFont> font = SoundFont::load(path, error);
    if (font == nullptr) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto read = std::chrono::steady_clock::now();
    const double loaded = residentMegabytes();
    instruments::setSoundFont(font);
    std::unique_ptr<Instrument> piano = instruments::make(instruments::kFirstProgram);
    piano->noteOn(261.63, 0.9);
    std::vector<double> out(64);
    unsigned int frames = 0;
    for (bool heard = false; !heard && frames < kRate; frames += 64) {
        piano->render(out.data(), 64);
        heard = std::any_of(out.begin(), out.end(), [](double s) { return s != 0.0; });
    }
    const auto sounded = std::chrono::steady_clock::now();
    const double withInstrument = residentMegabytes();
    const auto ms = [](auto a, auto b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf("sound font: %s\n", path.c_str());
    std::printf("start-up to the first General MIDI sound: %.0f ms (reading the font %.0f ms, "
                "then the instrument and its first block %.1f ms)\n",
                ms(started, sounded), ms(started, read), ms(read, sounded));
    std::printf("resident memory: %.1f MB without the font, %.1f MB with it read (+%.1f MB), "
                "%.1f MB with one instrument made from it\n",
                before, loaded, loaded - before, withInstrument);

    // What an export's own copy of the font costs it before it renders.
    double copyLeastMs = 1e9;
    double copyMegabytes = 0.0;
    for (int copies = 0; copies < 3; ++copies) {
        const double without = residentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const SoundFont> copy = SoundFont::load(path, error);
        copyLeastMs = std::min(copyLeastMs, ms(start, std::chrono::steady_clock::now()));
        copyMegabytes = std::max(copyMegabytes, residentMegabytes() - without);
    }
    std::printf("an export's own copy of the font: read in %.0f ms (least of 3), +%.1f MB "
                "resident while the export holds it\n",
                copyLeastMs, copyMegabytes);

    // A second of one track, interleaved.
    OneTrack plucked(instruments::kPluckedString);
    OneTrack generalMidi(instruments::kFirstProgram);
    plucked.second();
    generalMidi.second();
    double pluckedLeast = 1e9;
    double generalMidiLeast = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        pluckedLeast = std::min(pluckedLeast, plucked.second());
        generalMidiLeast = std::min(generalMidiLeast, generalMidi.second());
    }
    std::printf("one second of one track, thread CPU time (least of %d interleaved rounds):\n",
                kRounds);
    std::printf("  plucked string        %7.3f ms (%.2f%% of real time)\n", pluckedLeast * 1e3,
                pluckedLeast * 100.0);
    std::printf("  General MIDI piano    %7.3f ms (%.2f%% of real time)\n", generalMidiLeast * 1e3,
                generalMidiLeast * 100.0);
    return 0;
}
