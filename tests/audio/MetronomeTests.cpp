/*
 * Checks where metronome clicks fall and how they sound, first as pure frame arithmetic and then
 * as rendered audio. The arithmetic tests feed a table of runs through a loop to
 * metronome::beatsIn and compare the offsets and beat numbers it returns. The sound tests build a
 * ClickedLoop, whose track has no notes, so that whatever is heard in its output comes from the
 * click. They then measure that output with onsets, peakOf and pitchOf. Settings and the track's
 * playhead are changed between calls to play, and each call carries on where the last one stopped.
 */
#include "audio/Metronome.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

struct BeatCase {
    const char* name;
    double bpm;
    int beats;
    unsigned int position; // where the run starts in the loop
    unsigned int frames;
    std::vector<metronome::Beat> expected; // offsets into the run, beat numbers
};

// A loop's length in frames at kRate: 8 beats at 120 bpm are 8 × 0.5 s × 44100 = 176400 frames, so
// a beat is 22050 frames.
unsigned int loopOf(double bpm, int beats) {
    return tempo::loopFrames(bpm, beats, kRate);
}

// Runs start or stop within a frame of a beat, so an off-by-one error at either edge adds or drops
// an entry. In NinetyFourBeats a beat is 29400 frames: from 29399, beat 1 is at offset 1 and beat
// 2 at 58800 - 29399 = 29401, the last of the 29402 frames.
const BeatCase kBeatCases[] = {
    {"FirstBeatAtTheLoopsStart", 120.0, 8, 0, 512, {{0, 0}}},
    {"NothingBetweenTwoBeats", 120.0, 8, 1, 22049, {}},
    {"JustBeforeTheSecondBeat", 120.0, 8, 22049, 2, {{1, 1}}},
    {"OnTheSecondBeat", 120.0, 8, 22050, 1, {{0, 1}}},
    {"JustAfterTheSecondBeat", 120.0, 8, 22051, 22048, {}},
    {"AcrossTheLoopsEnd", 120.0, 8, 176300, 200, {{100, 0}}},
    {"LastFrameThenTheNextPassesFirst", 120.0, 8, 176399, 2, {{1, 0}}},
    {"AWholePassAndOneFrame",
     120.0,
     8,
     0,
     176401,
     {{0, 0},
      {22050, 1},
      {44100, 2},
      {66150, 3},
      {88200, 4},
      {110250, 5},
      {132300, 6},
      {154350, 7},
      {176400, 0}}},
    {"NinetyFourBeats", 90.0, 4, 29399, 29402, {{1, 1}, {29401, 2}}},
    // 7 beats at 137: 135197 frames, beats at round(k × 135197 / 7).
    {"UnevenBeatsRoundToTheNearestFrame", 137.0, 7, 19313, 19316, {{1, 1}, {19315, 2}}},
    {"ThreeBeatsAcrossTheEnd", 100.0, 3, 70000, 20000, {{9380, 0}}},
};

class ClickBeats : public ::testing::TestWithParam<BeatCase> {};

// Beat k of a loop of L frames and B beats sits on frame round(k × L / B),
// on every pass, the loop's end folding to its start.
TEST_P(ClickBeats, FallOnTheRoundedBeatFramesOfTheLoop) {
    const BeatCase& c = GetParam();
    const unsigned int loop = loopOf(c.bpm, c.beats);
    std::vector<metronome::Beat> found(64);
    // The buffer has room for 64 beats, more than the nine of the longest case; the returned count
    // then trims it to the beats written.
    const unsigned int count = metronome::beatsIn(c.position, c.frames, loop, unsigned(c.beats),
                                                  found.data(), unsigned(found.size()));
    found.resize(count);
    ASSERT_EQ(found.size(), c.expected.size()) << "in a loop of " << loop;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, c.expected[i].offset) << i;
        EXPECT_EQ(found[i].index, c.expected[i].index) << i;
        const unsigned int at = (c.position + found[i].offset) % loop;
        // Checks the table itself against the formula: at 137 bpm beat 2 is at 2 × 135197 / 7 =
        // 38627.7, so frame 38628, which is 19313 + 19315.
        EXPECT_EQ(at, unsigned(std::lround(double(found[i].index) * loop / c.beats))) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Metronome, ClickBeats, ::testing::ValuesIn(kBeatCases),
                         testsupport::CaseName());

TEST(ClickBeats, ALoopLongerOrShorterThanANewOneHasTheBeatsThatFitIt) {
    EXPECT_EQ(metronome::beatsOfLoop(176400, 176400, 8), 8u);
    EXPECT_EQ(metronome::beatsOfLoop(352800, 176400, 8), 16u);
    EXPECT_EQ(metronome::beatsOfLoop(88200, 176400, 8), 4u);
    // Ten frames are far less than half a beat, yet the result is one beat, not zero.
    EXPECT_EQ(metronome::beatsOfLoop(10, 176400, 8), 1u);
    // 88200 frames are four beats of 22050.
    EXPECT_EQ(metronome::countInFrames(176400, 8), 88200u);
}

// A loop's node under a root, with the click that follows it, rendered as
// the stream's callback renders them: the tree, then the click over its sum.
struct ClickedLoop {
    explicit ClickedLoop(unsigned int duration) : track(duration, 0), click(root, kRate) {
        root.addChild(new TrackSynthesizer(&track));
        click.settings().loopFrames.store(duration);
        click.settings().beats.store(8);
    }
    // `blocks` callbacks of `frames` frames of `channels` channels.
    std::vector<double> play(unsigned int blocks, unsigned int frames, unsigned int channels = 1) {
        std::vector<double> out;
        std::vector<double> mono(frames);
        std::vector<double> block(std::size_t(frames) * channels);
        for (unsigned int b = 0; b < blocks; ++b) {
            root.render(mono.data(), frames);
            // The tree renders one channel, so each sample is copied to every channel of its
            // interleaved frame before the click is added.
            for (unsigned int i = 0; i < frames; ++i) {
                std::fill_n(block.begin() + std::ptrdiff_t(i * channels), channels, mono[i]);
            }
            click.render(block.data(), frames, channels);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
    // Order matters: the click is built from root, so root must come first, and members are
    // destroyed in reverse, so the track outlives the root whose node points to it.
    Track track;
    Synthesizer root;
    Metronome click;
};

// Where each click starts: a sample out of at least 100 silent ones.
std::vector<std::size_t> onsets(const std::vector<double>& sound) {
    std::vector<std::size_t> found;
    // Starting at 100 lets a click at the very start of the sound count as an onset.
    std::size_t quiet = 100;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (sound[i] != 0.0 && quiet >= 100) {
            found.push_back(i);
        }
        // Lone zeros where the click's wave crosses the axis don't reach 100, so one click is not
        // counted twice.
        quiet = sound[i] == 0.0 ? quiet + 1 : 0;
    }
    return found;
}

double peakOf(const std::vector<double>& sound, std::size_t from, std::size_t frames) {
    double peak = 0.0;
    for (std::size_t i = from; i < from + frames && i < sound.size(); ++i) {
        peak = std::max(peak, std::abs(sound[i]));
    }
    return peak;
}

// Rising zero crossings over a stretch, as a frequency.
double pitchOf(const std::vector<double>& sound, std::size_t from, std::size_t frames) {
    // Each rise stands for kRate / frames Hz, so short stretches read coarsely: 10 rises in 441
    // frames give 1000 Hz. The stretch must lie inside the sound, as its end is not checked here.
    int rises = 0;
    for (std::size_t i = from + 1; i < from + frames; ++i) {
        rises += sound[i - 1] < 0.0 && sound[i] >= 0.0 ? 1 : 0;
    }
    return double(rises) * kRate / double(frames);
}

TEST(ClickVoice, IsSilentUntilItIsTurnedOn) {
    ClickedLoop loop(88200);
    // 200 × 512 = 102400 frames, more than a whole pass of 88200, so every beat goes by.
    const std::vector<double> sound = loop.play(200, 512);
    EXPECT_EQ(peakOf(sound, 0, sound.size()), 0.0);
}

TEST(ClickVoice, ClicksOnEveryBeatOfTheLoopAndAccentsItsFirst) {
    ClickedLoop loop(88200); // 8 beats of 11025 frames
    loop.click.settings().on.store(true);
    loop.track.setNextSample(80000); // the run crosses the loop's end
    const std::vector<double> sound = loop.play(400, 500);
    const std::vector<std::size_t> heard = onsets(sound);
    // 200000 frames leave room for 18 clicks, so the accent comes round again; the assertion also
    // guards the indexing of heard below.
    ASSERT_GE(heard.size(), 16u);
    for (std::size_t k = 0; k < heard.size(); ++k) {
        // Beat 0 comes 8200 frames on, then one every 11025; a click's
        // first sample is sin(0).
        EXPECT_EQ(heard[k], 8200 + k * 11025 + 1) << "click " << k;
    }
    const std::size_t clickFrames = std::size_t(Metronome::kClickSeconds * kRate);
    // An onset is one frame after its beat, hence the - 1. heard[0] is the loop's beat 0 and
    // heard[1] its beat 1.
    const double beat = peakOf(sound, heard[1] - 1, clickFrames);
    const double accent = peakOf(sound, heard[0] - 1, clickFrames);
    EXPECT_GT(accent, 1.3 * beat) << "the loop's first beat is louder";
    EXPECT_NEAR(pitchOf(sound, heard[0] - 1, clickFrames), Metronome::kAccentHz, 120.0);
    EXPECT_NEAR(pitchOf(sound, heard[1] - 1, clickFrames), Metronome::kBeatHz, 120.0);
    EXPECT_NEAR(beat, std::pow(10.0, ClickSettings::kDefaultDb / 20.0), 0.02);
}

TEST(ClickVoice, FallsSilentWhileTheLoopIsPaused) {
    ClickedLoop loop(88200);
    loop.click.settings().on.store(true);
    loop.play(10, 512);
    loop.track.setPaused(true);
    loop.play(10, 512); // the fade and the last click's ring
    // More than two passes of the loop, so a click that still ran would meet many beats.
    const std::vector<double> sound = loop.play(400, 512);
    EXPECT_EQ(peakOf(sound, 0, sound.size()), 0.0);
}

TEST(ClickVoice, AddsTheSameClickToEveryChannel) {
    ClickedLoop loop(88200);
    loop.click.settings().on.store(true);
    const std::vector<double> sound = loop.play(100, 256, 2);
    double difference = 0.0;
    for (std::size_t i = 0; i + 1 < sound.size(); i += 2) {
        difference = std::max(difference, std::abs(sound[i] - sound[i + 1]));
    }
    // Without this, two silent channels would also pass as equal.
    EXPECT_GT(peakOf(sound, 0, sound.size()), 0.1);
    EXPECT_EQ(difference, 0.0);
}

TEST(ClickVoice, ItsLevelStaysInItsRange) {
    ClickSettings settings;
    settings.setLevelDb(-100.0f);
    EXPECT_EQ(settings.levelDb(), ClickSettings::kQuietestDb);
    settings.setLevelDb(20.0f);
    EXPECT_EQ(settings.levelDb(), ClickSettings::kLoudestDb);
    // 20 dB unclamped would be a gain of 10; a gain of 1 shows that the clamped level is the one
    // applied.
    EXPECT_FLOAT_EQ(settings.gain(), 1.0f);
}

} // namespace
