#include "audio/Instruments.h"
#include "audio/Multipluck.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A plucked string fills its delay line from rand(), one generator for the
// whole thread, so the order in which two tracks pluck within a buffer would
// change each other's noise. This string seeds the noise from the note
// itself, so both ways of rendering meet the same numbers.
class SeededStrings : public Multipluck {
public:
    using Multipluck::Multipluck;
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        std::srand(unsigned(frequency * 1000.0) ^ unsigned(amplitude * 1e6) ^ nextVoice());
        Multipluck::noteOn(frequency, amplitude);
    }
};

class SeededNode : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;

protected:
    Instrument* makeInstrument(unsigned int id) override {
        if (id == kPluckedString) {
            return new SeededStrings(kLowestPluckedFrequency);
        }
        return TrackSynthesizer::makeInstrument(id);
    }
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0 && b == 0.0);
}

// One project, as the view holds it: tracks, and a node for each under a root.
struct Project {
    std::vector<std::unique_ptr<Track>> tracks;
    Synthesizer root;

    ~Project() { root.removeAllChildren(); }
    void addTrack(unsigned int duration, unsigned int instrument) {
        tracks.push_back(std::make_unique<Track>(duration, instrument));
        tracks.back()->setNextSample(tracks.front()->nextSample());
        root.addChild(new SeededNode(tracks.back().get()));
    }
    void removeTrack(std::size_t index) {
        for (unsigned int i = 0; i < root.numChildren(); ++i) {
            auto* node = static_cast<TrackSynthesizer*>(root.childAt(i));
            if (node->track() == tracks[index].get()) {
                root.removeChild(node); // the node goes before its track
                break;
            }
        }
        tracks.erase(tracks.begin() + std::ptrdiff_t(index));
    }
};

// Random projects played in two copies, one ticked frame by frame and one
// rendered in buffers of random length (from one frame to more than the
// longest run), with changes made to both between buffers: notes added at the
// frame the next buffer starts or ends on, one frame either side, or anywhere;
// notes removed; tracks added and removed; instruments switched, to an id
// without an instrument too. Every sample and every playhead agree.
TEST(BufferRendering, EqualsTickingEveryFrameSampleForSample) {
    instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/");
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> action(0, 99);
    std::uniform_real_distribution<double> amplitude(0.0, 1.0);
    std::uniform_int_distribution<int> pluckedKey(39, 76);
    std::uniform_int_distribution<int> drumKey(35, 57);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Project ticked;
        Project rendered;
        const auto both = [&](auto change) {
            change(ticked);
            change(rendered);
        };
        const unsigned int first = std::uniform_int_distribution<unsigned int>(500, 30000)(random);
        both([&](Project& p) { p.addTrack(first, 0); });
        double loudest = 0.0;
        std::vector<double> perFrame;
        std::vector<double> buffer;
        for (int b = 0; b < 400; ++b) {
            unsigned int frames = std::uniform_int_distribution<unsigned int>(1, 700)(random);
            if (action(random) < 10) {
                frames = std::uniform_int_distribution<unsigned int>(
                    1, 2 * Synthesizer::kRenderFrames + 3)(random);
            }
            for (int changes = action(random) % 4; changes > 0; --changes) {
                const int a = action(random);
                const std::size_t count = ticked.tracks.size();
                const std::size_t which =
                    count == 0 ? 0
                               : std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
                if (a < 45 && count > 0) {
                    Track& track = *ticked.tracks[which];
                    const unsigned int playhead = track.nextSample();
                    const unsigned int edges[] = {playhead, playhead + frames,
                                                  playhead + frames - 1, playhead + frames + 1,
                                                  playhead + 1};
                    const unsigned int start =
                        a < 35 ? edges[std::size_t(a) % 5]
                               : std::uniform_int_distribution<unsigned int>(0, 100000)(random);
                    const double frequency = noteFrequency(
                        track.instrumentID() == 1 ? drumKey(random) : pluckedKey(random));
                    const double strength = a % 3 == 0 ? 1.0 : amplitude(random);
                    both([&](Project& p) {
                        p.tracks[which]->addNote(start, start + 1000, frequency, strength);
                    });
                } else if (a < 55 && count > 0 && ticked.tracks[which]->numNotes() > 0) {
                    const unsigned int note = std::uniform_int_distribution<unsigned int>(
                        0, ticked.tracks[which]->numNotes() - 1)(random);
                    both([&](Project& p) {
                        Track& track = *p.tracks[which];
                        track.removeNote(track.noteAt(note));
                    });
                } else if (a < 65 && count < 12) {
                    const unsigned int duration =
                        std::uniform_int_distribution<unsigned int>(1, 40000)(random);
                    const unsigned int instrument = unsigned(a % 2);
                    both([&](Project& p) { p.addTrack(duration, instrument); });
                } else if (a < 70 && count > 1) {
                    both([&](Project& p) { p.removeTrack(which); });
                } else if (a < 80 && count > 0) {
                    const unsigned int id = a < 78 ? unsigned(a % 2) : 7u;
                    both([&](Project& p) { p.tracks[which]->setInstrumentID(id); });
                }
            }

            perFrame.resize(frames);
            for (double& sample : perFrame) {
                sample = ticked.root.tick(0.0);
            }
            buffer.assign(frames, -1.0);
            rendered.root.render(buffer.data(), frames);
            for (unsigned int i = 0; i < frames; ++i) {
                ASSERT_TRUE(sameBits(buffer[i], perFrame[i]))
                    << "buffer " << b << ", frame " << i << " of " << frames << ": " << buffer[i]
                    << " rendered, " << perFrame[i] << " ticked";
                loudest = std::max(loudest, std::abs(perFrame[i]));
            }
            for (std::size_t t = 0; t < ticked.tracks.size(); ++t) {
                ASSERT_EQ(rendered.tracks[t]->nextSample(), ticked.tracks[t]->nextSample())
                    << "buffer " << b << ", track " << t;
            }
        }
        EXPECT_GT(loudest, 0.1);
    }
}

} // namespace
