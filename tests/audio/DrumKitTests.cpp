#include "audio/AudioStream.h"
#include "audio/DrumKit.h"
#include "audio/DrumSamples.h"
#include "audio/Instruments.h"
#include "audio/OutputStage.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "tests/support/Pitch.h"

#include <gtest/gtest.h>

#include <stk/Drummer.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

std::string resourceRawwaves() {
    return std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/";
}

// A copy of the program's drum samples in a folder of its own, removed at the end.
struct SampleFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("brindova-samples-" + std::to_string(getpid()));
    SampleFolder() {
        std::filesystem::create_directories(path);
        for (const auto& sample : std::filesystem::directory_iterator(resourceRawwaves())) {
            std::filesystem::copy_file(sample.path(), path / sample.path().filename());
        }
    }
    ~SampleFolder() {
        std::filesystem::remove_all(path);
        instruments::prepare(resourceRawwaves());
    }
    std::string folder() const { return path.string() + "/"; }
};

// Strikes in bursts and gaps: the same note again while it sounds, more
// notes than voices at once (the oldest is taken), notes whose sound STK maps
// to the default one, soft and full strikes, and the kit's note-off.
struct KitEvent {
    int frame;
    int note; // -1: note-off
    double amplitude;
};

std::vector<KitEvent> randomEvents(unsigned int seed, int frames) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(0, 3000);
    std::uniform_int_distribution<int> kitNote(35, 57);
    std::uniform_int_distribution<int> anyNote(0, 127);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_real_distribution<double> amplitude(0.0, 1.0);
    std::vector<KitEvent> events;
    for (int frame = 0; frame < frames;) {
        const int k = kind(random);
        const int note = k < 3 ? -1 : k < 15 ? anyNote(random) : kitNote(random);
        events.push_back({frame, note, k < 50 ? 1.0 : amplitude(random)});
        frame += k < 40 ? gap(random) / 100 : gap(random);
    }
    return events;
}

// The in-memory kit and STK's own, given the same strikes, give the same
// samples bit for bit.
TEST(DrumKitSound, EqualsStksDrumKitSampleForSample) {
    instruments::prepare(resourceRawwaves());
    for (unsigned int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        DrumKit kit(instruments::drumSamples());
        stk::Drummer stks;
        const int frames = 5 * 44100;
        const std::vector<KitEvent> events = randomEvents(seed, frames);
        std::size_t next = 0;
        double loudest = 0.0;
        for (int frame = 0; frame < frames; ++frame) {
            for (; next < events.size() && events[next].frame == frame; ++next) {
                const KitEvent& event = events[next];
                if (event.note < 0) {
                    kit.noteOff(event.amplitude);
                    stks.noteOff(event.amplitude);
                } else {
                    kit.noteOn(noteFrequency(event.note), event.amplitude);
                    stks.noteOn(noteFrequency(event.note), event.amplitude);
                }
            }
            const double ours = kit.tick();
            ASSERT_EQ(ours, stks.tick()) << "frame " << frame;
            loudest = std::max(loudest, std::abs(ours));
        }
        EXPECT_GT(loudest, 0.1);
    }
}

// The sounds are read at start: the kit keeps playing them with the folder gone.
TEST(DrumKitSound, PlaysOnWhenTheSampleFolderIsRemovedAfterStart) {
    std::vector<float> out;
    {
        SampleFolder samples;
        instruments::prepare(samples.folder());
        ASSERT_FALSE(instruments::takeMissingDrumSamples().has_value());
        Track track(4410, TrackSynthesizer::kDrumKit);
        track.addNote(0, 10, noteFrequency(38), 1.0);    // snare
        track.addNote(2000, 10, noteFrequency(36), 1.0); // bass drum
        Synthesizer root;
        root.addChild(new TrackSynthesizer(&track));
        std::filesystem::remove_all(samples.path);
        ASSERT_FALSE(std::filesystem::exists(samples.path));
        for (int i = 0; i < 3 * 4410; ++i) {
            out.push_back(float(root.tick(0.0)));
        }
        root.removeAllChildren();
    }
    EXPECT_GT(testsupport::rms(out, 0, 2000), 0.01);
    EXPECT_GT(testsupport::rms(out, 2000, 4410), 0.01);
    EXPECT_GT(testsupport::rms(out, 2 * 4410, 3 * 4410), 0.01); // every pass
}

// Watches a folder for files being opened in it.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder)
        : m_fd(inotify_init1(IN_NONBLOCK)),
          m_watch(inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS)) {}
    ~OpenWatch() { close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool watching() const { return m_fd >= 0 && m_watch >= 0; }
    // Events since the last call.
    int events() {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t length; (length = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd;
    int m_watch;
};

// A second of drum strikes through the stream's own callback, every drum of
// the kit struck again and again: not one file in the sample folder is
// opened or read meanwhile. STK's kit, struck once, shows that the watch sees it.
TEST(DrumKitSound, ASecondOfStrikesOpensNoFile) {
    SampleFolder samples;
    instruments::prepare(samples.folder());
    Track track(44100, TrackSynthesizer::kDrumKit);
    const int kitNotes[] = {35, 36, 38, 40, 41, 42, 43, 45, 46, 47, 48, 49, 50, 51, 54, 56};
    for (unsigned int at = 0; at < 44100; at += 441) {
        track.addNote(at, at + 10, noteFrequency(kitNotes[(at / 441) % 16]), 1.0);
    }
    Synthesizer root;
    root.addChild(new TrackSynthesizer(&track));
    OutputStage stage(44100.0);
    AudioCallbackData data{&root, &stage};
    std::vector<double> buffer(512);
    OpenWatch watch(samples.folder());
    ASSERT_TRUE(watch.watching());
    double energy = 0.0;
    for (int frames = 0; frames < 44100 + 512; frames += 512) {
        audioCallback(buffer.data(), nullptr, 512, 0.0, 0, &data);
        for (double sample : buffer) {
            energy += sample * sample;
        }
    }
    EXPECT_EQ(watch.events(), 0);
    EXPECT_GT(energy, 1.0);

    stk::Drummer stks;
    stks.noteOn(noteFrequency(38), 1.0);
    EXPECT_GT(watch.events(), 0);
    root.removeAllChildren();
}

// Notes that strike the same sound share its name, and no two sounds share one.
TEST(DrumSoundNames, NameTheSoundEachNoteStrikes) {
    const DrumSamples samples(resourceRawwaves());
    ASSERT_TRUE(samples.unreadable().empty());
    for (int a = 0; a < 128; ++a) {
        for (int b = 0; b < 128; ++b) {
            EXPECT_EQ(samples.sound(a) == samples.sound(b),
                      std::string(DrumSamples::soundName(a)) == DrumSamples::soundName(b))
                << a << " and " << b;
        }
    }
    struct Named {
        int noteNumber;
        const char* name;
    };
    for (const Named& n :
         {Named{36, "bass drum"}, Named{38, "snare"}, Named{41, "low tom"}, Named{45, "mid tom"},
          Named{48, "high tom"}, Named{42, "hi-hat"}, Named{46, "ride"}, Named{49, "crash"},
          Named{56, "cowbell"}, Named{54, "tambourine"}, Named{60, "dope"}}) {
        EXPECT_STREQ(DrumSamples::soundName(n.noteNumber), n.name) << n.noteNumber;
    }
}

} // namespace
