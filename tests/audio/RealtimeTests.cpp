#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/Metronome.h"
#include "audio/OutputStage.h"
#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/Track.h"
#include "tests/audio/CountedMallocs.h"
#include "tests/model/CountedAllocations.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using countedallocations::allocationsOnThisThread;
using countedallocations::freesOnThisThread;

constexpr unsigned int kRate = 44100;
constexpr unsigned int kBuffer = 512;
constexpr unsigned int kBuffersInASecond = (kRate + kBuffer - 1) / kBuffer;

// The times the calling thread gave up the processor of its own accord: each
// wait on a held lock, a sleep or a blocking call is one.
long waitsOnThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The General MIDI ids the test plays: the grand piano, the finger bass and
// the sound font's drum kit.
constexpr unsigned int kPiano = instruments::kFirstProgram + 0;
constexpr unsigned int kBass = instruments::kFirstProgram + 33;

// The system's General MIDI font, read once for every test here.
std::shared_ptr<const SoundFont> generalMidiFont() {
    static const std::shared_ptr<const SoundFont> font = [] {
        std::string error;
        return SoundFont::load(defaultSoundFontPath(), error);
    }();
    return font;
}

// A small performance as the view holds it: a plucked track, a drum track
// and a General MIDI piano track with notes, hung under the root, played
// through the output stage.
struct Performance {
    Performance() {
        instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
        instruments::setSoundFont(generalMidiFont());
        add(kRate / 2, TrackSynthesizer::kPluckedString);
        add(kRate / 4, TrackSynthesizer::kDrumKit);
        add(kRate / 3, kPiano);
        for (unsigned int n = 0; n < 8; ++n) {
            tracks[0]->addNote(n * 2700, n * 2700 + 1000, 220.0 + 30.0 * n, 0.8);
            tracks[1]->addNote(n * 1300, n * 1300 + 500, 110.0 + 20.0 * (n % 3), 0.7);
            tracks[2]->addNote(n * 1800, n * 1800 + 900, 261.6 + 40.0 * n, 0.9);
        }
    }
    ~Performance() { root.removeAllChildren(); }

    Track& add(unsigned int duration, unsigned int instrument) {
        tracks.push_back(std::make_unique<Track>(duration, instrument));
        tracknodes::hangInStep(root, tracks.back().get(), *tracks.front());
        return *tracks.back();
    }

    // One buffer as the stream's callback plays it (in mono, or in stereo
    // with pan, sends and the reverb, as the stream opens it), or as the
    // tree renders it. `out` holds kBuffer frames of two channels.
    void play(bool throughCallback, double* out, bool stereo = false) {
        if (throughCallback) {
            audioCallback(out, nullptr, kBuffer, 0.0, 0, stereo ? &stereoData : &data);
        } else {
            root.render(out, kBuffer);
        }
    }

    Synthesizer root;
    OutputStage stage{double(kRate)};
    AudioCallbackData data{&root, &stage};
    StereoMix mix;
    AudioCallbackData stereoData{&root, &stage, &mix, 2};
    Metronome click{root, double(kRate)};
    std::vector<std::unique_ptr<Track>> tracks;
};

struct Path {
    const char* name;
    bool throughCallback;
    bool stereo = false;
    bool clickAndCountIn = false; // the click on, and each resume through a count-in
};

void PrintTo(const Path& path, std::ostream* out) {
    *out << path.name;
}

class AudioThreadMemory : public ::testing::TestWithParam<Path> {};

// A second of buffers while the main thread, between them, does all a
// performer can: notes added and taken away, keys struck, volume and mute
// ramped, a pause and a resume, instruments switched both ways and to an id
// without one, a track added (whose first buffer follows at once) and one
// deleted. The audio side makes and frees nothing in all of it.
TEST_P(AudioThreadMemory, ASecondOfChangingPlayAllocatesAndFreesNothing) {
    ASSERT_NE(generalMidiFont(), nullptr) << "no General MIDI sound font is installed";
    Performance song;
    if (GetParam().clickAndCountIn) {
        song.data.click = &song.click;
        song.stereoData.click = &song.click;
        song.click.settings().on.store(true);
        song.click.settings().loopFrames.store(kRate / 2);
    }
    long long mallocs = 0;
    long long cFrees = 0;
    std::array<double, 2 * kBuffer> out{};
    long long allocations = 0;
    long long frees = 0;
    double loudest = 0.0;
    for (unsigned int buffer = 0; buffer < kBuffersInASecond; ++buffer) {
        Track& strings = *song.tracks[0];
        Track& drums = *song.tracks[1];
        switch (buffer % 12) {
        case 0:
            strings.addNote(strings.nextSample() + 600, strings.nextSample() + 1600, 330.0 + buffer,
                            0.9);
            break;
        case 1:
            strings.removeNote(strings.noteAt(0));
            break;
        case 2:
            for (const std::unique_ptr<Track>& track : song.tracks) {
                tracknodes::nodeOf(song.root, track.get())->strike(440.0, 0.6);
            }
            break;
        case 3:
            strings.setVolumeDb(buffer % 24 == 3 ? -12.0f : 3.0f);
            drums.setMuted(!drums.muted());
            strings.setPan(buffer % 24 == 3 ? -0.75f : 0.5f);
            drums.setSend(buffer % 24 == 3 ? 0.6f : 0.0f);
            break;
        case 4:
            strings.setInstrumentID(TrackSynthesizer::kDrumKit);
            drums.setInstrumentID(TrackSynthesizer::kPluckedString);
            break;
        case 5:
            for (const std::unique_ptr<Track>& track : song.tracks) {
                track->setPaused(true);
            }
            break;
        case 7:
            for (const std::unique_ptr<Track>& track : song.tracks) {
                track->setPaused(false);
                if (GetParam().clickAndCountIn) {
                    tracknodes::nodeOf(song.root, track.get())->countIn(kBuffer * 3 / 2);
                }
            }
            break;
        case 8:
            strings.setInstrumentID(TrackSynthesizer::kPluckedString);
            drums.setInstrumentID(TrackSynthesizer::kDrumKit);
            break;
        case 9:
            if (song.tracks.size() < 4) {
                song.add(kRate, buffer % 2 == 0 ? TrackSynthesizer::kPluckedString
                                                : TrackSynthesizer::kDrumKit)
                    .addNote(0, 100, 660.0, 1.0);
            } else {
                tracknodes::unhang(song.root, song.tracks.back().get());
                song.tracks.pop_back();
            }
            break;
        case 6: {
            // Made on the main thread before the track names it, as a key's switch does.
            Track& piano = *song.tracks[2];
            const unsigned int next = piano.instrumentID() == kPiano ? kBass
                                      : piano.instrumentID() == kBass
                                          ? instruments::kGeneralMidiDrums
                                          : kPiano;
            tracknodes::nodeOf(song.root, &piano)->prepareInstrument(next);
            piano.setInstrumentID(next);
            break;
        }
        case 10:
            song.tracks.back()->setInstrumentID(instruments::kCount + 5);
            break;
        case 11:
            song.tracks.back()->setInstrumentID(TrackSynthesizer::kDrumKit);
            break;
        default:
            break;
        }
        const long long allocatedBefore = allocationsOnThisThread();
        const long long freedBefore = freesOnThisThread();
        const long long mallocsBefore = countedmallocs::mallocsOnThisThread();
        const long long cFreesBefore = countedmallocs::freesOnThisThread();
        song.play(GetParam().throughCallback, out.data(), GetParam().stereo);
        allocations += allocationsOnThisThread() - allocatedBefore;
        frees += freesOnThisThread() - freedBefore;
        mallocs += countedmallocs::mallocsOnThisThread() - mallocsBefore;
        cFrees += countedmallocs::freesOnThisThread() - cFreesBefore;
        for (double sample : out) {
            loudest = std::max(loudest, std::abs(sample));
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(mallocs, 0) << "the C library's allocations (FluidSynth's)";
    EXPECT_EQ(cFrees, 0);
    EXPECT_GT(loudest, 0.01) << "the second played nothing";
}

INSTANTIATE_TEST_SUITE_P(AudioSide, AudioThreadMemory,
                         ::testing::Values(Path{"TheTreesRender", false},
                                           Path{"TheStreamsCallback", true},
                                           Path{"TheStereoStreamsCallback", true, true},
                                           Path{"TheCallbackWithTheClickAndCountIns", true, true,
                                                true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A second of buffers on an audio thread of its own, at the pace of a real
// stream, while the main thread strikes keys, ramps volume, pans, sends,
// mutes, pauses and switches instruments as fast as it can. None of that takes a lock, so
// the audio thread never waits, nor makes nor frees anything.
TEST(AudioThreadWaits, KeysVolumePauseAndSwitchesNeverHoldUpABuffer) {
    Performance song;
    std::atomic<bool> done{false};
    long waits = -1;
    long long allocations = -1;
    long long frees = -1;
    long long mallocs = -1;
    std::thread audio([&] {
        std::array<double, 2 * kBuffer> out{};
        song.play(true, out.data(), true); // the thread's own first touches
        const auto start = std::chrono::steady_clock::now();
        const std::chrono::nanoseconds period(1'000'000'000LL * kBuffer / kRate);
        const long waitsBefore = waitsOnThisThread();
        const long long allocatedBefore = allocationsOnThisThread();
        const long long freedBefore = freesOnThisThread();
        const long long mallocsBefore = countedmallocs::mallocsOnThisThread();
        for (unsigned int buffer = 0; buffer < kBuffersInASecond; ++buffer) {
            song.play(true, out.data(), true);
            // A device's pace, kept by spinning: a sleep would count as a wait.
            while (std::chrono::steady_clock::now() < start + period * (buffer + 1)) {
            }
        }
        allocations = allocationsOnThisThread() - allocatedBefore;
        frees = freesOnThisThread() - freedBefore;
        mallocs = countedmallocs::mallocsOnThisThread() - mallocsBefore;
        waits = waitsOnThisThread() - waitsBefore;
        done = true;
    });
    std::vector<TrackSynthesizer*> nodes;
    for (const std::unique_ptr<Track>& track : song.tracks) {
        nodes.push_back(tracknodes::nodeOf(song.root, track.get()));
    }
    for (unsigned int step = 0; !done.load(); ++step) {
        for (std::size_t t = 0; t < song.tracks.size(); ++t) {
            Track& track = *song.tracks[t];
            nodes[t]->strike(220.0 + step % 200, 0.5);
            track.setVolumeDb(float(step % 13) - 9.0f);
            track.setMuted(step % 7 == 0);
            track.setPaused(step % 5 == 0);
            track.setPan(float(step % 9) / 4.0f - 1.0f);
            track.setSend(float(step % 11) / 10.0f);
            track.setInstrumentID((track.instrumentID() + 1) & 1);
        }
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(mallocs, 0);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtimes take locks of their own on every thread (8
    // waits seen in a second under AddressSanitizer on a loaded machine).
    EXPECT_EQ(waits, 0);
#endif
}

} // namespace
