// A resume through a count-in, rendered as the stream's callback renders:
// the tree, then the click over its sum, block by block. The tree and the
// click are kept apart here, so each is measured to the frame.

#include "audio/Metronome.h"
#include "audio/Synthesizer.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <stk/Stk.h>

namespace {

constexpr unsigned int kBlock = 512;
constexpr unsigned int kBeat = 22050; // at 120 beats a minute

struct Played {
    std::vector<double> tree;
    std::vector<double> click;
};

struct CountedIn {
    CountedIn() {
        stk::Stk::setSampleRate(44100.0);
        p.setLatencyCompensation(false);
        p.setCountIn(true);
        p.addTrack();
        for (unsigned int k = 0; k < 8; ++k) { // a note on every beat
            track().addNote(k * kBeat, k * kBeat + 1000, 440.0, 1.0);
        }
    }
    Track& track() const { return *p.tracks()[0]; }
    Played play(unsigned int blocks) {
        Played played;
        std::vector<double> tree(kBlock);
        for (unsigned int b = 0; b < blocks; ++b) {
            std::vector<double> click(kBlock, 0.0);
            p.synthesizer()->render(tree.data(), kBlock);
            p.metronome().render(click.data(), kBlock, 1);
            played.tree.insert(played.tree.end(), tree.begin(), tree.end());
            played.click.insert(played.click.end(), click.begin(), click.end());
        }
        return played;
    }
    // Plays into the fourth beat, pauses and lets the fade end.
    void pauseInTheFourthBeat() {
        play(143); // 73216 frames: 3.3 beats
        p.setPaused(true);
        play(4);
        ASSERT_EQ(track().nextSample(), 143 * kBlock + 256) << "the fade's frames went on";
    }
    Performance p;
};

// Where each click starts: a sample out of at least 100 silent ones.
std::vector<std::size_t> onsets(const std::vector<double>& sound) {
    std::vector<std::size_t> found;
    std::size_t quiet = 100;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (sound[i] != 0.0 && quiet >= 100) {
            found.push_back(i);
        }
        quiet = sound[i] == 0.0 ? quiet + 1 : 0;
    }
    return found;
}

std::size_t firstSound(const std::vector<double>& sound) {
    const auto found = std::find_if(sound.begin(), sound.end(),
                                    [](double sample) { return std::abs(sample) > 1e-6; });
    return std::size_t(found - sound.begin());
}

double peakOf(const std::vector<double>& sound, std::size_t from, std::size_t frames) {
    double peak = 0.0;
    for (std::size_t i = from; i < from + frames; ++i) {
        peak = std::max(peak, std::abs(sound[i]));
    }
    return peak;
}

TEST(CountIn, FourClicksComeFirstAndTheLoopPlaysOnTheBeatAfterThem) {
    CountedIn t;
    t.pauseInTheFourthBeat();
    t.p.setPaused(false);
    const Played played = t.play(260); // 133120 frames
    // The clicks' first samples are sin(0): each is heard one frame on.
    const std::vector<std::size_t> clicks = onsets(played.click);
    ASSERT_EQ(clicks, (std::vector<std::size_t>{1, kBeat + 1, 2 * kBeat + 1, 3 * kBeat + 1}))
        << "four clicks at the tempo, the click itself off";
    const std::size_t clickFrames = std::size_t(Metronome::kClickSeconds * 44100.0);
    EXPECT_GT(peakOf(played.click, 0, clickFrames), 1.3 * peakOf(played.click, kBeat, clickFrames))
        << "the first is accented";
    // The loop went on from the start of the beat it paused in (its note
    // there), on the fifth beat, to the frame.
    EXPECT_NEAR(double(firstSound(played.tree)), 4.0 * kBeat, 2.0);
    EXPECT_EQ(t.track().nextSample(), 3 * kBeat + (260 * kBlock - 4 * kBeat));
}

TEST(CountIn, WithTheClickOnItsBeatsGoOnFromTheFourClicks) {
    CountedIn t;
    t.p.setClick(true);
    t.pauseInTheFourthBeat();
    t.p.setPaused(false);
    const Played played = t.play(260);
    const std::vector<std::size_t> clicks = onsets(played.click);
    ASSERT_EQ(clicks.size(), 7u);
    for (std::size_t k = 0; k < clicks.size(); ++k) {
        EXPECT_EQ(clicks[k], k * kBeat + 1) << k;
    }
}

TEST(CountIn, OffTheLoopPlaysOnAtOnce) {
    CountedIn t;
    t.p.setCountIn(false);
    t.pauseInTheFourthBeat();
    t.p.setPaused(false);
    const Played played = t.play(100);
    EXPECT_TRUE(onsets(played.click).empty());
    EXPECT_EQ(t.track().nextSample(), 143 * kBlock + 256 + 100 * kBlock);
}

TEST(CountIn, APauseDuringItLeavesTheLoopStill) {
    CountedIn t;
    t.pauseInTheFourthBeat();
    t.p.setPaused(false);
    t.play(40);
    t.p.setPaused(true);
    const Played played = t.play(300);
    EXPECT_EQ(firstSound(played.tree), played.tree.size());
    EXPECT_EQ(t.track().nextSample(), 3 * kBeat);
}

TEST(CountIn, ATrackAddedMeanwhileWaitsWithTheOthersAndPlaysInStep) {
    CountedIn t;
    t.pauseInTheFourthBeat();
    t.p.setPaused(false);
    t.play(40);
    t.p.addTrack();
    Track& added = *t.p.tracks()[1];
    added.addNote(3 * kBeat, 3 * kBeat + 1000, 660.0, 1.0);
    t.play(200);
    EXPECT_EQ(added.nextSample(), t.track().nextSample());
    t.p.addTrack(); // after the count-in: in step at once
    t.play(3);
    EXPECT_EQ(t.p.tracks()[2]->nextSample(), t.track().nextSample());
}

} // namespace
