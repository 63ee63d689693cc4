/*
 * Checks what a track's volume, mute and pause do to the sound of its node. The Track holds the
 * goal, which gain() tells, while the node keeps a gain of its own that moves towards that goal by
 * a small step each frame. Stub instruments replace the real ones: a steady 1.0 makes the output
 * equal the node's gain, and a sawtooth shows up frames that are out of place. The tests change
 * the track between ticks or blocks and compare the samples and the playhead that follow.
 */
#include "audio/Instrument.h"
#include "audio/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An instrument that sounds one steady level, so the output is the gain.
class Drone : public Instrument {
public:
    void noteOn(stk::StkFloat, stk::StkFloat) override {}
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 1.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }
};

class DroneTrackSynthesizer : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;

protected:
    Instrument* makeInstrument(unsigned int) override { return new Drone; }
};

struct VolumeCase {
    float db;
    float stored;
    // The gain is 10 to the power db / 20, so 6 dB gives 1.99526. The volume is first held between
    // -60 and 6 dB, and -60 means true silence: the formula's 0.001 there would fail the tolerance
    // of 1e-5.
    double gain;
};

TEST(TrackVolume, DecibelsBecomeTheGainTheNodeFollows) {
    const VolumeCase cases[] = {
        {0.0f, 0.0f, 1.0},     {6.0f, 6.0f, 1.99526}, {-6.0f, -6.0f, 0.50119},
        {-20.0f, -20.0f, 0.1}, {-60.0f, -60.0f, 0.0}, {12.0f, 6.0f, 1.99526},
        {-90.0f, -60.0f, 0.0},
    };
    for (const VolumeCase& c : cases) {
        Track track(1000, 0);
        track.setVolumeDb(c.db);
        EXPECT_EQ(track.volumeDb(), c.stored) << c.db;
        EXPECT_NEAR(track.gain(), c.gain, 1e-5) << c.db;
        track.setMuted(true);
        EXPECT_EQ(track.gain(), 0.0) << c.db;
    }
    const Track fresh(1000, 0);
    EXPECT_EQ(fresh.volumeDb(), 0.0f);
    EXPECT_FALSE(fresh.muted());
    EXPECT_FALSE(fresh.paused());
}

struct RampCase {
    const char* name;
    float fromDb;
    float toDb;
    // Mutes along with the change to toDb; with both volumes equal, the mute alone moves the goal.
    bool muteAfter;
};

void PrintTo(const RampCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackGainRamp : public ::testing::TestWithParam<RampCase> {};

// A change never jumps: from one frame to the next the gain moves at most
// kGainStep, and it arrives within the fade's length and stays.
TEST_P(TrackGainRamp, GainGlidesToItsGoalInSmallSteps) {
    const RampCase& c = GetParam();
    Track track(100000, 0);
    track.setVolumeDb(c.fromDb);
    DroneTrackSynthesizer node(&track);
    node.prepare(); // as hanging it would: the drone is made before it plays
    // The first frame must already have the full starting gain, with no fade in from zero, or the
    // steps below would be measured from the wrong level.
    double last = node.tick(0.0);
    EXPECT_NEAR(last, track.gain(), 1e-12) << "a new node starts at the track's gain";
    track.setVolumeDb(c.toDb);
    track.setMuted(c.muteAfter);
    double biggestStep = 0.0;
    for (unsigned int frame = 0; frame < TrackSynthesizer::kFadeFrames; ++frame) {
        const double now = node.tick(0.0);
        biggestStep = std::max(biggestStep, std::abs(now - last));
        last = now;
    }
    // The small allowance covers rounding in the subtraction only.
    EXPECT_LE(biggestStep, TrackSynthesizer::kGainStep + 1e-12);
    // Guards against a node that ignores the change, which would pass the limit above with steps
    // of zero.
    EXPECT_GT(biggestStep, 0.0);
    // The longest way is from 1.99526 at 6 dB to silence, so kGainStep times kFadeFrames must
    // cover at least that; keep this true when changing either constant.
    EXPECT_NEAR(last, track.gain(), 1e-12) << "not there within the fade's length";
    EXPECT_NEAR(node.tick(0.0), track.gain(), 1e-12);
}

const RampCase kRamps[] = {
    {"up to the loudest", 0.0f, 6.0f, false},       {"loudest to silent", 6.0f, -60.0f, false},
    {"silent to the loudest", -60.0f, 6.0f, false}, {"down a step", 0.0f, -3.0f, false},
    {"muted at the loudest", 6.0f, 6.0f, true},     {"muted at 0 dB", 0.0f, 0.0f, true},
};

INSTANTIATE_TEST_SUITE_P(VolumeAndMute, TrackGainRamp, ::testing::ValuesIn(kRamps));

// Pausing fades every track out together, then all playheads stand still in
// step; resuming starts them together and fades back in.
TEST(TrackPause, PausedLoopsFadeOutStandStillAndResumeInStep) {
    Synthesizer root;
    Track first(5000, 0);
    Track second(5000, 0);
    second.setVolumeDb(6.0f);
    root.addChild(new DroneTrackSynthesizer(&first));
    root.addChild(new DroneTrackSynthesizer(&second));
    for (int i = 0; i < 1234; ++i) {
        root.tick(0.0);
    }
    const auto setPaused = [&](bool paused) {
        // The guard has to be a named variable so that it lasts over both calls. Both tracks then
        // change between the same two frames and their playheads stay together.
        const auto betweenFrames = root.holdChildren();
        first.setPaused(paused);
        second.setPaused(paused);
    };
    const double playing = root.tick(0.0);
    EXPECT_NEAR(playing, 1.0 + second.gain(), 1e-12);

    setPaused(true);
    double last = playing;
    double biggestStep = 0.0;
    for (unsigned int i = 0; i < TrackSynthesizer::kFadeFrames; ++i) {
        const double now = root.tick(0.0);
        biggestStep = std::max(biggestStep, std::abs(now - last));
        last = now;
    }
    // Exactly zero, not nearly: the last step of the fade must land on its goal, without a
    // remainder.
    EXPECT_EQ(last, 0.0) << "still sounding after the fade";
    // Two tracks fade at once and each may move by kGainStep, so their sum may move by twice that.
    EXPECT_LE(biggestStep, 2 * TrackSynthesizer::kGainStep + 1e-12);
    const unsigned int stood = first.nextSample();
    // The loops run on while they fade: 1234 frames, one more for the playing level, then the
    // whole fade. The sums here and after resuming leave out the wrap of the loop, so 1235 plus
    // two fades must stay below the track's 5000 frames.
    EXPECT_EQ(stood, 1235u + TrackSynthesizer::kFadeFrames);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(root.tick(0.0), 0.0);
    }
    EXPECT_EQ(first.nextSample(), stood);
    EXPECT_EQ(second.nextSample(), stood);

    setPaused(false);
    // The paused output was silent, so the first resumed frame is measured as a step up from zero.
    last = 0.0;
    biggestStep = 0.0;
    for (unsigned int i = 0; i < TrackSynthesizer::kFadeFrames; ++i) {
        const double now = root.tick(0.0);
        biggestStep = std::max(biggestStep, std::abs(now - last));
        last = now;
    }
    EXPECT_LE(biggestStep, 2 * TrackSynthesizer::kGainStep + 1e-12);
    EXPECT_NEAR(last, 1.0 + second.gain(), 1e-12);
    // The playheads move again from the first resumed frame, not only once the fade in is over.
    EXPECT_EQ(first.nextSample(), stood + TrackSynthesizer::kFadeFrames);
    EXPECT_EQ(second.nextSample(), first.nextSample());
    root.removeAllChildren();
}

// A track joining a paused performance waits silent where the others stand.
TEST(TrackPause, ANodeForAPausedTrackStartsSilentAndStill) {
    Track track(5000, 0);
    track.setNextSample(700);
    // Set before the node is made, so the node must take up the paused state at its construction
    // and not fade down from the track's gain.
    track.setPaused(true);
    DroneTrackSynthesizer node(&track);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(node.tick(0.0), 0.0);
    }
    EXPECT_EQ(track.nextSample(), 700u);
}

// A sawtooth, so every frame's sample differs and a frame out of place shows.
class Saw : public Instrument {
public:
    void noteOn(stk::StkFloat, stk::StkFloat) override {}
    void noteOff(stk::StkFloat) override {}
    // The phase moves with each call and repeats after 97, so one call too many or too few shifts
    // the samples that come after it.
    stk::StkFloat tick(unsigned int = 0) override { return double(m_phase++ % 97) / 97.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }

private:
    unsigned int m_phase = 0;
};

class SawTrackSynthesizer : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;

protected:
    Instrument* makeInstrument(unsigned int) override { return new Saw; }
};

// The buffer path gives the per-frame path's samples bit for bit through
// gain changes, a mute, a pause and a resume, each made between two blocks.
TEST(TrackMixBuffers, BlocksSoundLikeFramesThroughRampsAndPauses) {
    struct Side {
        Synthesizer root;
        Track track{20000, 0};
        Side() { root.addChild(new SawTrackSynthesizer(&track)); }
        // The track is declared after the root and so is destroyed first; the nodes that point to
        // it have to go before that.
        ~Side() { root.removeAllChildren(); }
    };
    Side frames;
    Side blocks;
    constexpr unsigned int kBlock = 64;
    // Both sides get the same change before the same block, so block 10 changes the gain at frame
    // 640 on each. The per-frame side must not get it earlier or later, or the samples would
    // differ for that reason alone.
    const auto change = [](Side& side, unsigned int block) {
        switch (block) {
        case 10:
            side.track.setVolumeDb(-9.0f);
            break;
        case 30:
            side.track.setMuted(true);
            break;
        case 40:
            side.track.setMuted(false);
            break;
        case 50:
            side.track.setPaused(true);
            break;
        case 70:
            side.track.setPaused(false);
            break;
        case 75:
            side.track.setVolumeDb(6.0f);
            break;
        default:
            break;
        }
    };
    for (unsigned int block = 0; block < 120; ++block) {
        change(frames, block);
        change(blocks, block);
        double byFrame[kBlock];
        for (double& sample : byFrame) {
            sample = frames.root.tick(0.0);
        }
        double byBlock[kBlock];
        blocks.root.render(byBlock, kBlock);
        for (unsigned int i = 0; i < kBlock; ++i) {
            // Compared without tolerance, so the buffer path has to do the same arithmetic in the
            // same order. It stops at the first difference, since later ones would mostly follow
            // from it.
            ASSERT_EQ(byBlock[i], byFrame[i]) << "block " << block << ", frame " << i;
        }
        // While paused both sides give zeros, and a playhead that had drifted would not show in
        // the samples.
        ASSERT_EQ(blocks.track.nextSample(), frames.track.nextSample()) << "block " << block;
    }
}

} // namespace
