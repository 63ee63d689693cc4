#include "audio/AudioStream.h"
#include "audio/Instrument.h"
#include "audio/Multipluck.h"
#include "audio/OutputStage.h"
#include "audio/PanLaw.h"
#include "audio/StereoMix.h"
#include "audio/TrackSynthesizer.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// ---- the pan law ----

struct PanCase {
    double pan;
    double left;
    double right;
};

TEST(PanLaw, TheMiddleIsExactlyOneOnBothSidesAndTheEndsSilenceTheFarSide) {
    const double sqrt2 = std::numbers::sqrt2;
    const PanCase cases[] = {
        {0.0, 1.0, 1.0},    {-1.0, sqrt2, 0.0}, {1.0, 0.0, sqrt2},
        {-3.0, sqrt2, 0.0}, {3.0, 0.0, sqrt2},
    };
    for (const PanCase& c : cases) {
        const panlaw::Gains gains = panlaw::gains(c.pan);
        EXPECT_EQ(gains.left, c.left) << c.pan; // exactly
        EXPECT_EQ(gains.right, c.right) << c.pan;
    }
}

TEST(PanLaw, ThePowerOfBothSidesIsTheSameAtEveryPan) {
    double lastLeft = 2.0;
    for (int step = -100; step <= 100; ++step) {
        const double pan = step / 100.0;
        const panlaw::Gains gains = panlaw::gains(pan);
        EXPECT_NEAR(gains.left * gains.left + gains.right * gains.right, 2.0, 1e-12) << pan;
        EXPECT_LE(gains.left, lastLeft) << "the left falls as the pan moves right: " << pan;
        lastLeft = gains.left;
        const panlaw::Gains mirrored = panlaw::gains(-pan);
        EXPECT_NEAR(mirrored.left, gains.right, 1e-12) << pan;
    }
}

// ---- the mix ----

// A plucked string that seeds its noise from the note, so that two trees
// pluck the same noise whatever else was plucked meanwhile.
class SeededStrings : public Multipluck {
public:
    using Multipluck::Multipluck;
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        std::srand(unsigned(frequency * 1000.0) ^ nextVoice());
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

// String tracks with a few notes each, at the given pans (the middle for
// those past the list's end), under a root of their own.
struct Project {
    explicit Project(unsigned int count = 2, const std::vector<float>& pans = {}) {
        for (unsigned int t = 0; t < count; ++t) {
            tracks.push_back(std::make_unique<Track>(44100, 0));
            Track& track = *tracks.back();
            track.addNote(100 + 3000 * t, 2000, 220.0 * (t + 1), 1.0);
            track.addNote(20000, 30000, 330.0 + 55.0 * t, 0.8);
            track.setPan(t < pans.size() ? pans[t] : 0.0f);
            auto* node = new SeededNode(&track);
            root.addChild(node);
            node->instrument(0);
        }
    }
    ~Project() { root.removeAllChildren(); }
    std::vector<std::unique_ptr<Track>> tracks;
    Synthesizer root;
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0 && b == 0.0);
}

std::vector<double> mixed(StereoMix& mix, Synthesizer& root, unsigned int frames,
                          unsigned int channels, unsigned int run) {
    std::vector<double> out(std::size_t(frames) * channels);
    for (unsigned int at = 0; at < frames; at += run) {
        mix.render(root, out.data() + std::size_t(at) * channels, std::min(run, frames - at),
                   channels);
    }
    return out;
}

struct ChannelCase {
    unsigned int channels;
    unsigned int run;
};

class CentredMix : public ::testing::TestWithParam<ChannelCase> {};

// Nobody panned and nothing sent: every channel is, bit for bit, the mono
// sum the tree renders.
TEST_P(CentredMix, EverySideIsTheMonoSumBitForBit) {
    const auto [channels, run] = GetParam();
    constexpr unsigned int kFrames = 40000;
    Project mono;
    std::vector<double> expected(kFrames);
    mono.root.render(expected.data(), kFrames);
    Project stereo;
    StereoMix mix;
    const std::vector<double> out = mixed(mix, stereo.root, kFrames, channels, run);
    EXPECT_TRUE(mix.reverb().idle());
    std::size_t differing = 0;
    for (unsigned int i = 0; i < kFrames; ++i) {
        for (unsigned int c = 0; c < std::min(channels, 2u); ++c) {
            differing += sameBits(out[std::size_t(i) * channels + c], expected[i]) ? 0 : 1;
        }
        for (unsigned int c = 2; c < channels; ++c) {
            differing += out[std::size_t(i) * channels + c] == 0.0 ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Channels, CentredMix,
                         ::testing::Values(ChannelCase{1, 512}, ChannelCase{2, 512},
                                           ChannelCase{2, 5000}, ChannelCase{4, 333}));

// One track hard left, the other hard right: each side carries only its own.
TEST(PannedMix, AHardLeftTrackIsSilentOnTheRightAndTheOtherWayRound) {
    constexpr unsigned int kFrames = 30000;
    Project left(1);
    std::vector<double> alone(kFrames);
    left.root.render(alone.data(), kFrames);

    // Nodes made after the pan start there, as an export's do.
    Project both(2, {Track::kHardLeft, Track::kHardRight});
    StereoMix mix;
    const std::vector<double> out = mixed(mix, both.root, kFrames, 2, 512);
    double worst = 0.0;
    double right = 0.0;
    for (unsigned int i = 0; i < kFrames; ++i) {
        worst = std::max(worst, std::abs(out[2 * i] - std::numbers::sqrt2 * alone[i]));
        right = std::max(right, std::abs(out[2 * i + 1]));
    }
    EXPECT_LT(worst, 1e-12) << "the left side is the left track at sqrt(2)";
    EXPECT_GT(right, 0.05) << "the right track sounds on the right";
    // The right track's first note starts at frame 3100: before it the right is silent.
    for (unsigned int i = 0; i < 3100; ++i) {
        ASSERT_EQ(out[2 * i + 1], 0.0) << i;
    }
}

// A drone: a steady 1, so each side shows the gain it is given.
class Drone : public Instrument {
public:
    void noteOn(stk::StkFloat, stk::StkFloat) override {}
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 1.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }
};

class DroneNode : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;

protected:
    Instrument* makeInstrument(unsigned int) override { return new Drone; }
};

// Moved from one end to the other, the sides glide in small steps and land
// exactly; back in the middle they are exactly 1 again.
TEST(PannedMix, APanChangeGlidesWithoutAJumpAndComesBackToExactlyOne) {
    Track track(100000, 0);
    Synthesizer root;
    auto* node = new DroneNode(&track);
    root.addChild(node);
    node->prepare();
    StereoMix mix;
    const float pans[] = {Track::kHardLeft, Track::kHardRight, 0.25f, 0.0f};
    std::vector<double> out(2 * 1024);
    double lastLeft = 1.0;
    double lastRight = 1.0;
    for (const float pan : pans) {
        track.setPan(pan);
        double biggestStep = 0.0;
        for (int buffer = 0; buffer < 4; ++buffer) {
            mix.render(root, out.data(), 1024, 2);
            for (std::size_t i = 0; i < 1024; ++i) {
                biggestStep = std::max({biggestStep, std::abs(out[2 * i] - lastLeft),
                                        std::abs(out[2 * i + 1] - lastRight)});
                lastLeft = out[2 * i];
                lastRight = out[2 * i + 1];
            }
        }
        EXPECT_LE(biggestStep, TrackPlacement::kStep + 1e-15) << pan;
        const panlaw::Gains goal = panlaw::gains(pan);
        EXPECT_EQ(lastLeft, goal.left) << pan;
        EXPECT_EQ(lastRight, goal.right) << pan;
    }
    EXPECT_EQ(lastLeft, 1.0);
    EXPECT_EQ(lastRight, 1.0);
    root.removeAllChildren();
}

// ---- the reverb ----

// The energy of both sides from `from` to `to`.
double energy(const std::vector<double>& interleaved, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to && i < interleaved.size(); ++i) {
        sum += interleaved[i] * interleaved[i];
    }
    return sum;
}

struct SendCase {
    float send;
    bool tail;
};

class ReverbSend : public ::testing::TestWithParam<SendCase> {};

// A short drum strike, gone within a tenth of a second: after it, only the
// room rings, and only when the track sends to it. Once the tail has died
// the reverb stands idle again.
TEST_P(ReverbSend, TheRoomRingsAfterTheStrikeOnlyWithASend) {
    const SendCase c = GetParam();
    Track track(10 * 44100, TrackSynthesizer::kDrumKit);
    track.addNote(100, 1100, 110.0, 1.0);
    track.setSend(c.send);
    Synthesizer root;
    auto* node = new TrackSynthesizer(&track);
    root.addChild(node);
    node->prepare();
    StereoMix mix;
    constexpr unsigned int kFrames = 3 * 44100;
    const std::vector<double> out = mixed(mix, root, kFrames, 2, 512);
    Synthesizer dryRoot;
    Track dry(10 * 44100, TrackSynthesizer::kDrumKit);
    dry.addNote(100, 1100, 110.0, 1.0);
    auto* dryNode = new TrackSynthesizer(&dry);
    dryRoot.addChild(dryNode);
    dryNode->prepare();
    std::vector<double> plain(kFrames);
    dryRoot.render(plain.data(), kFrames);
    std::size_t decayed = 0; // where the dry strike has fallen below -80 dBFS for good
    double plainTail = 0.0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        if (std::abs(plain[i]) >= 1e-4) {
            decayed = i + 1;
        }
    }
    ASSERT_LT(decayed, std::size_t(1.0 * kRate)) << "the strike should be short";
    const std::size_t end = decayed + std::size_t(0.5 * kRate);
    for (std::size_t i = decayed; i < end; ++i) {
        plainTail += 2.0 * plain[i] * plain[i]; // on both sides
    }
    const double tail = energy(out, decayed, end);
    if (c.tail) {
        EXPECT_GT(tail, 1e-3) << "no room after the strike";
        EXPECT_GT(tail, 100.0 * plainTail);
    } else {
        EXPECT_DOUBLE_EQ(tail, plainTail) << "a dry track rings on";
        std::size_t differing = 0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            differing += out[2 * i] == plain[i] && out[2 * i + 1] == plain[i] ? 0 : 1;
        }
        EXPECT_EQ(differing, 0u) << "a dry track is not its own sound on each side";
        EXPECT_TRUE(mix.reverb().idle());
    }
    // Later, every tail has died away and the room sleeps again.
    std::vector<double> later(2 * 512);
    for (int i = 0; i < 40 * 86 && !mix.reverb().idle(); ++i) {
        mix.render(root, later.data(), 512, 2);
    }
    EXPECT_TRUE(mix.reverb().idle());
    root.removeAllChildren();
    dryRoot.removeAllChildren();
}

INSTANTIATE_TEST_SUITE_P(Sends, ReverbSend,
                         ::testing::Values(SendCase{0.0f, false}, SendCase{0.3f, true},
                                           SendCase{1.0f, true}));

// ---- the output stage in stereo ----

// Both sides the same: each side is exactly what the mono stage makes.
TEST(StereoOutputStage, EqualSidesGiveTheMonoResultOnEachSide) {
    OutputStage mono(kRate);
    OutputStage stereo(kRate);
    std::vector<double> frames(2 * 20000);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 20000; ++i) {
        // Loud enough that the limiter works: a 3 x full-scale burst.
        const double sample = (i > 5000 && i < 6000 ? 9.0 : 0.5) * std::sin(0.05 * double(i));
        frames[2 * i] = sample;
        frames[2 * i + 1] = sample;
        const double expected = mono.process(sample);
        double left = sample;
        double right = sample;
        stereo.processStereo(left, right);
        differing += (left == expected && right == expected) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(mono.limiterGain(), 1.0 + 1e-12);
}

// A peak on one side lowers the other by the same gain: the sound keeps
// its place. The quiet side alone would pass untouched. Either way round.
TEST(StereoOutputStage, OneLimiterGainFromTheLouderSideActsOnBoth) {
    for (const std::size_t loud : {0u, 1u}) {
        SCOPED_TRACE(loud == 0 ? "loud on the left" : "loud on the right");
        const std::size_t quiet = 1 - loud;
        OutputStage stereo(kRate, 1.0);
        OutputStage quietAlone(kRate, 1.0);
        constexpr std::size_t kFrames = 10000;
        std::vector<double> samples(2 * kFrames);
        std::vector<double> quietOut(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            samples[2 * i + loud] = (i >= 4000 && i < 4200) ? 3.0 : 0.0;
            samples[2 * i + quiet] = 0.2 * std::sin(0.01 * double(i));
            quietOut[i] = samples[2 * i + quiet];
        }
        stereo.process(samples.data(), kFrames, 2);
        quietAlone.process(quietOut.data(), kFrames);
        double loudPeak = 0.0;
        double lowest = 1.0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            loudPeak = std::max(loudPeak, std::abs(samples[2 * i + loud]));
            if (std::abs(quietOut[i]) > 0.05) {
                lowest = std::min(lowest, samples[2 * i + quiet] / quietOut[i]);
            }
        }
        EXPECT_NEAR(loudPeak, OutputStage::kCeiling, 1e-6);
        EXPECT_NEAR(lowest, OutputStage::kCeiling / 3.0, 0.01) << "the quiet side kept its level";
        // Before the peak comes near, the quiet side passes as it would alone.
        for (std::size_t i = 0; i < 3800; ++i) {
            ASSERT_EQ(samples[2 * i + quiet], quietOut[i]) << i;
        }
    }
}

// Each side keeps its own DC blocker: an offset on one never leaks into the other.
TEST(StereoOutputStage, EachSideLosesItsOwnOffset) {
    OutputStage stereo(kRate, 1.0);
    std::vector<double> samples(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) {
        samples[2 * i] = 0.5;
        samples[2 * i + 1] = 0.0;
    }
    stereo.process(samples.data(), 44100, 2);
    EXPECT_LT(std::abs(samples[2 * 44099]), 0.01);
    for (std::size_t i = 0; i < 44100; ++i) {
        ASSERT_EQ(samples[2 * i + 1], 0.0) << i;
    }
}

// ---- the callback ----

// The stream's callback in stereo: the mix, then the stage, interleaved.
TEST(StereoCallback, HandsBothSidesThroughTheMixAndTheStage) {
    Project played(2, {-0.5f});
    Project expected(2, {-0.5f});
    OutputStage stage(kRate);
    StereoMix mix;
    AudioCallbackData data{&played.root, &stage, &mix, 2};
    std::vector<double> out(2 * 4096, 99.0);
    for (std::size_t at = 0; at < 4096; at += 512) {
        EXPECT_EQ(audioCallback(out.data() + 2 * at, nullptr, 512, 0.0, 0, &data), 0);
    }
    OutputStage ownStage(kRate);
    StereoMix ownMix;
    std::vector<double> reference = mixed(ownMix, expected.root, 4096, 2, 512);
    ownStage.process(reference.data(), 4096, 2);
    EXPECT_EQ(out, reference);
    EXPECT_NE(out[2 * 3000], out[2 * 3000 + 1]) << "the pan should part the sides";
}

} // namespace
