#pragma once

// The click: a short tone on every beat of the loop, higher and louder on
// the first beat of each bar, and the four clicks of a count-in. A voice of
// its own, added to the output after the sound tree's sum and before the
// output stage; never a track, so never in the project. It follows the
// loop itself: after each pass of the tree it reads where the longest
// track's node went (audio/LoopPass), so every click lands on the frame its
// beat was played on, across the loop's end, pauses and count-ins alike.

#include <atomic>
#include <cstddef>
#include <vector>

class Synthesizer;

// What the main thread sets and the click voice reads: the one crossing.
struct ClickSettings {
    static constexpr float kQuietestDb = -30.0f;
    static constexpr float kLoudestDb = 0.0f;
    static constexpr float kDefaultDb = -12.0f;

    std::atomic<bool> on{false}; // a click on every beat; a count-in clicks either way
    // A new loop's frames at the tempo and its beats: a beat every
    // loopFrames / beats frames, the first of every `beats` accented.
    std::atomic<unsigned int> loopFrames{176400};
    std::atomic<int> beats{8};

    // Clamped into the range; the linear gain is worked out here, so the
    // audio thread reads a plain factor.
    void setLevelDb(float db);
    float levelDb() const { return m_levelDb.load(std::memory_order_relaxed); }
    float gain() const { return m_gain.load(std::memory_order_relaxed); }

private:
    std::atomic<float> m_levelDb{kDefaultDb};
    std::atomic<float> m_gain{0.25118864f}; // kDefaultDb
};

namespace metronome {

constexpr unsigned int kCountInBeats = 4;

// Beat `index` of a loop of `loop` frames and `beats` beats: its frame,
// round(index × loop / beats).
unsigned int beatFrame(unsigned int index, unsigned int loop, unsigned int beats);

// A beat a run of frames meets: how far into the run, and its number in the loop.
struct Beat {
    unsigned int offset = 0;
    unsigned int index = 0;
};
// The beats met by `frames` frames of a loop from `position` on, the loop's
// end folding to its start, into `out` (at most `most` of them); how many.
unsigned int beatsIn(unsigned int position, unsigned int frames, unsigned int loop,
                     unsigned int beats, Beat* out, unsigned int most);

// The beats of a track of `duration` frames, where a new loop of
// `loopFrames` frames has `beats`: a longer or shorter loop has as many
// beats as fit it, at least one.
unsigned int beatsOfLoop(unsigned int duration, unsigned int loopFrames, unsigned int beats);

// Frames of a count-in at the tempo of a loop of `loopFrames` and `beats`.
unsigned int countInFrames(unsigned int loopFrames, unsigned int beats);

} // namespace metronome

class Metronome {
public:
    static constexpr double kBeatHz = 1000.0;
    static constexpr double kAccentHz = 1500.0;
    static constexpr double kAccentGain = 1.4125375446227544; // +3 dB
    static constexpr double kClickSeconds = 0.03;
    // The most clicks one callback can start (several count-in and loop
    // beats at the shortest beat in the longest block).
    static constexpr unsigned int kMostClicks = 32;

    // main thread: the two clicks' sounds are made here
    Metronome(Synthesizer& root, double sampleRate);
    Metronome(const Metronome&) = delete;
    Metronome& operator=(const Metronome&) = delete;

    ClickSettings& settings() { return m_settings; }
    const ClickSettings& settings() const { return m_settings; }
    // Before the first render: only the next `frames` frames start clicks
    // (an export's passes; the last click rings on into the tail).
    void clickOnlyFor(unsigned long frames) { m_framesLeft = frames; }

    // audio thread, right after the tree rendered these frames: adds the
    // clicks of those frames to every one of `channels` interleaved
    // channels. No allocation, no I/O; waits only on the root's child list.
    void render(double* out, unsigned int frames, unsigned int channels);

private:
    struct Click {
        unsigned int offset;
        bool accent;
    };
    // audio thread: the clicks the loop's frames start, in order; how many
    unsigned int clicksOfPass(unsigned int frames, Click* clicks);

    Synthesizer& m_root;
    ClickSettings m_settings;
    std::vector<double> m_beat;
    std::vector<double> m_accent;
    // Audio thread only: the click sounding and how far it is.
    const std::vector<double>* m_sounding = nullptr;
    std::size_t m_played = 0;
    unsigned long m_framesLeft = ~0ul;
};

namespace metronome {

// audio thread: the click's render over the tree's sum, where there is a click.
inline void clickOver(Metronome* click, double* out, unsigned int frames, unsigned int channels) {
    if (click != nullptr) {
        click->render(out, frames, channels);
    }
}

} // namespace metronome
