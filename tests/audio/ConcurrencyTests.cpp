#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The audio thread: plays the root from start to stop, ticking it frame by
// frame in runs of `run`, and rendering a buffer after each run when asked.
class TickingRoot {
public:
    TickingRoot(Synthesizer& root, int run, bool render)
        : m_thread([this, &root, run, render] {
              std::vector<double> buffer(static_cast<std::size_t>(run));
              while (!m_done.load()) {
                  for (int i = 0; i < run; ++i) {
                      root.tick(0.0);
                  }
                  if (render) {
                      root.render(buffer.data(), unsigned(run));
                  }
                  m_frames.fetch_add(render ? 2 * run : run);
              }
          }) {}
    ~TickingRoot() { stop(); }

    // Returns once at least `frames` frames have been played, then stops.
    void playAtLeast(long frames) {
        while (m_frames.load() < frames) {
            std::this_thread::yield();
        }
        stop();
    }
    long frames() const { return m_frames.load(); }

private:
    void stop() {
        m_done = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::atomic<bool> m_done{false};
    std::atomic<long> m_frames{0};
    std::thread m_thread; // last: it starts once the rest is set
};

// The audio thread plays the root the whole time, ticking it frame by frame
// and rendering whole buffers in turn, while the main thread adds and
// removes tracks' nodes, adds notes and switches instruments, as the view
// does. ThreadSanitizer watches the sanitizer run of this test.
TEST(EngineConcurrency, TicksWhileTracksAndNotesChange) {
    Synthesizer root;
    TickingRoot audio(root, 512, true);

    std::vector<Track*> tracks;
    std::vector<TrackSynthesizer*> nodes;
    for (int round = 0; round < 400; ++round) {
        auto* track = new Track(2000, round % 2);
        track->setNextSample(tracks.empty() ? 0 : tracks.front()->nextSample());
        auto* node = new TrackSynthesizer(track);
        root.addChild(node);
        tracks.push_back(track);
        nodes.push_back(node);
        for (int n = 0; n < 20; ++n) {
            tracks.back()->addNote(track->nextSample() + 512, track->nextSample() + 1512,
                                   110.0 + 10.0 * n, 1.0);
        }
        tracks.front()->setInstrumentID(tracks.front()->instrumentID() ^ 1u);
        if (tracks.size() > 4) {
            // The node goes first, under the root's lock; then the track it pointed to.
            root.removeChild(nodes.front());
            delete tracks.front();
            nodes.erase(nodes.begin());
            tracks.erase(tracks.begin());
        }
        std::this_thread::yield();
    }
    audio.playAtLeast(44100);
    root.removeAllChildren();
    for (Track* track : tracks) {
        delete track;
    }
    EXPECT_GE(audio.frames(), 44100);
}

// Undo and redo while the loops play: a deleted track's node comes off the
// tree and a new one is hung for it, its playhead put in step first; notes
// are taken out through the track's own removal and put back.
TEST(EngineConcurrency, TracksComeBackAndNotesGoWhileTicking) {
    Synthesizer root;
    Track first(2000, 0);
    Track restored(2000, 1);
    tracknodes::hang(root, &first);
    tracknodes::hang(root, &restored);
    TickingRoot audio(root, 256, false);

    for (int round = 0; round < 300; ++round) {
        restored.addNote(restored.nextSample() + 64, restored.nextSample() + 512, 220.0, 1.0);
        restored.removeNote(restored.noteAt(restored.numNotes() - 1));
        restored.addNote(restored.nextSample() + 16, restored.nextSample() + 512, 110.0, 1.0);
        ASSERT_TRUE(tracknodes::unhang(root, &restored)); // deleted
        restored.setNextSample(first.nextSample());       // its deletion undone
        tracknodes::hang(root, &restored);
        std::this_thread::yield();
    }
    audio.playAtLeast(22050);
    EXPECT_EQ(root.numChildren(), 2u);
    EXPECT_EQ(restored.numNotes(), 300u);
    root.removeAllChildren();
}

// Mix and transport changes while the loops play: volume and mute cells
// written at any time, pause and resume written between two frames.
TEST(EngineConcurrency, MixAndPauseChangeWhileTicking) {
    Synthesizer root;
    Track first(3000, 0);
    Track second(3000, 0);
    tracknodes::hang(root, &first);
    tracknodes::hang(root, &second);
    first.addNote(10, 500, 220.0, 1.0);
    TickingRoot audio(root, 256, false);
    for (int round = 0; round < 400; ++round) {
        first.setVolumeDb(float(round % 20) * -3.0f);
        second.setMuted(round % 2 == 0);
        { // between two frames
            const auto hold = root.holdChildren();
            first.setPaused(round % 3 == 0);
            second.setPaused(round % 3 == 0);
        }
        std::this_thread::yield();
    }
    { // between two frames
        const auto hold = root.holdChildren();
        first.setPaused(false);
        second.setPaused(false);
    }
    audio.playAtLeast(22050);
    // Paused and resumed together, the two loops never left each other.
    EXPECT_EQ(first.nextSample(), second.nextSample());
    root.removeAllChildren();
}

} // namespace
