#include "audio/Instrument.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The audio thread ticks the root frame by frame while the main thread adds
// track after track in step with the first. After every frame, every track
// added so far must stand exactly where the first one stands.
TEST(TracksStartInStep, EveryAddedTrackMatchesTheFirstAtTheNextFrame) {
    constexpr int kTracks = 600;
    Synthesizer root;
    std::array<Track*, kTracks> tracks{};
    std::atomic<int> added{0};
    std::atomic<bool> done{false};
    std::atomic<long> outOfStep{0};
    std::atomic<long> frames{0};

    tracks[0] = new Track(1777, 0);
    tracks[0]->setNextSample(321);
    tracknodes::hangInStep(root, tracks[0], *tracks[0]);
    added.store(1, std::memory_order_release);

    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) {
            root.tick(0.0);
            frames.fetch_add(1, std::memory_order_relaxed);
            const int count = added.load(std::memory_order_acquire);
            const unsigned int first = tracks[0]->nextSample();
            for (int i = 1; i < count; ++i) {
                if (tracks[std::size_t(i)]->nextSample() != first) {
                    outOfStep.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });

    for (int i = 1; i < kTracks; ++i) {
        auto* track = new Track(1777, unsigned(i % 2));
        track->setNextSample(unsigned(i * 97)); // wherever it was, it must join in step
        tracknodes::hangInStep(root, track, *tracks[0]);
        tracks[std::size_t(i)] = track;
        added.store(i + 1, std::memory_order_release);
        if (i % 8 == 0) {
            std::this_thread::yield();
        }
    }
    const long until = frames.load() + 5000;
    while (frames.load() < until) {
        std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(outOfStep.load(), 0);
    root.removeAllChildren();
    for (Track* track : tracks) {
        delete track;
    }
}

// Keys strike below this; the stored notes sound above it.
constexpr double kKeyPitchLimit = 200.0;

// An instrument that only counts the strikes that came from keys.
class CountingInstrument : public Instrument {
public:
    explicit CountingInstrument(std::atomic<long>& count) : m_count(count) {}
    void noteOn(stk::StkFloat frequency, stk::StkFloat) override {
        if (frequency < kKeyPitchLimit) {
            m_count.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 0.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }

private:
    std::atomic<long>& m_count;
};

class CountingNode : public TrackSynthesizer {
public:
    CountingNode(Track* track, std::atomic<long>& count)
        : TrackSynthesizer(track), m_count(count) {}

protected:
    Instrument* makeInstrument(unsigned int) override { return new CountingInstrument(m_count); }

private:
    std::atomic<long>& m_count;
};

// Key presses strike notes on several tracks while the audio thread renders
// buffers: every strike the queue took is played exactly once, none twice.
TEST(KeyStrikesRaceTheAudioThread, EveryAcceptedStrikeIsPlayedOnce) {
    Synthesizer root;
    std::atomic<long> played{0};
    std::vector<Track*> tracks;
    std::vector<CountingNode*> nodes;
    for (int i = 0; i < 4; ++i) {
        tracks.push_back(new Track(3000, 0));
        nodes.push_back(new CountingNode(tracks.back(), played));
        root.addChild(nodes.back());
    }
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::array<double, 128> buffer{};
        while (!done.load(std::memory_order_acquire)) {
            root.render(buffer.data(), unsigned(buffer.size()));
        }
        root.render(buffer.data(), 1); // one more pass takes whatever was pushed last
    });

    long accepted = 0;
    for (int press = 0; press < 20000; ++press) {
        CountingNode* node = nodes[std::size_t(press % 4)];
        accepted += node->strike(110.0 + press % 50, 1.0) ? 1 : 0;
        static_assert(110.0 + 49 < kKeyPitchLimit);
        if (press % 16 == 0) {
            // Notes stored at the same time, as the keys do.
            tracks[std::size_t(press % 4)]->addNote(unsigned(press), unsigned(press) + 100,
                                                    2 * kKeyPitchLimit, 0.0);
            std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_GT(accepted, 0);
    EXPECT_EQ(played.load(), accepted);
    root.removeAllChildren();
    for (Track* track : tracks) {
        delete track;
    }
}

} // namespace
