#include "audio/OutputStage.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
#include "tests/support/Pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr unsigned int kLatency = OutputStage::kLookAhead;

std::vector<double> throughStage(OutputStage& stage, const std::vector<double>& input) {
    std::vector<double> out;
    out.reserve(input.size());
    for (double sample : input) {
        out.push_back(stage.process(sample));
    }
    return out;
}

struct LoudInput {
    std::string name;
    std::function<double(int)> sample; // of frame n
};

class LoudInputs : public ::testing::TestWithParam<LoudInput> {};

// Whatever arrives, from a lone spike to a square wave far past full scale
// or a sample that is no number, nothing leaves the stage above its ceiling.
TEST_P(LoudInputs, NeverLeaveTheCeiling) {
    OutputStage stage(kRate);
    double loudest = 0.0;
    for (int n = 0; n < 3 * 44100; ++n) {
        const double out = stage.process(GetParam().sample(n));
        ASSERT_TRUE(std::isfinite(out)) << n;
        loudest = std::max(loudest, std::abs(out));
    }
    EXPECT_LE(loudest, OutputStage::kCeiling);
    // ...and the limiter does not squash what it limits far below it.
    EXPECT_GT(loudest, 0.8 * OutputStage::kCeiling);
}

std::mt19937 noiseSource(3);
std::uniform_real_distribution<double> noise(-1.0, 1.0);

INSTANTIATE_TEST_SUITE_P(
    Limiter, LoudInputs,
    ::testing::Values(
        LoudInput{"LoneSpikes", [](int n) { return n % 10000 == 5000 ? 40.0 : 0.0; }},
        LoudInput{"SquareFarPastFullScale",
                  [](int n) { return (n / 220) % 2 == 0 ? 30.0 : -30.0; }},
        LoudInput{"NoiseBursts",
                  [](int n) { return (n / 4410) % 2 == 0 ? 25.0 * noise(noiseSource) : 0.0; }},
        LoudInput{
            "RisingSine",
            [](int n) { return 1e-4 * n * std::sin(2.0 * std::numbers::pi * 97.0 * n / kRate); }},
        LoudInput{"AlternatingFullScaleFrames", [](int n) { return n % 2 == 0 ? 9.0 : -9.0; }},
        LoudInput{"SineWithNonNumbers",
                  [](int n) {
                      if (n % 5000 == 7) {
                          return n % 10000 == 7 ? std::nan("") : -HUGE_VAL;
                      }
                      return 6.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / kRate);
                  }}),
    [](const ::testing::TestParamInfo<LoudInput>& input) { return input.param.name; });

TEST(OutputStage, DelaysByItsLatencyAndScalesByTheMasterGain) {
    OutputStage stage(kRate, 0.5);
    std::vector<double> input(400, 0.0);
    input[10] = 1.0;
    const std::vector<double> out = throughStage(stage, input);
    EXPECT_EQ(stage.latencyFrames(), kLatency);
    const auto peak = std::max_element(
        out.begin(), out.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - out.begin(), std::ptrdiff_t(10 + kLatency));
    EXPECT_DOUBLE_EQ(*peak, 0.5);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 10 + kLatency, 0.0), 10 + kLatency);
}

TEST(OutputStage, RemovesAConstantOffset) {
    OutputStage stage(kRate, 1.0);
    std::vector<double> input(2 * 44100);
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = -0.1 + 0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * double(n) / kRate);
    }
    const std::vector<double> out = throughStage(stage, input);
    double mean = 0.0;
    for (std::size_t n = 44100; n < out.size(); ++n) {
        mean += out[n];
    }
    mean /= 44100.0;
    EXPECT_NEAR(mean, 0.0, 1e-4);
}

// A loud moment pulls the gain down ahead of the peak; afterwards it comes
// back to exactly 1, so later quiet playing is untouched again.
TEST(OutputStage, GainFallsAheadOfAPeakAndReturnsToExactlyOne) {
    OutputStage stage(kRate, 1.0);
    std::vector<double> gains;
    double loudest = 0.0;
    for (int n = 0; n < 44100; ++n) {
        const double input = n == 1000 ? 10.0 : 0.0;
        loudest = std::max(loudest, std::abs(stage.process(input)));
        gains.push_back(stage.limiterGain());
    }
    EXPECT_NEAR(loudest, OutputStage::kCeiling, 1e-9); // limited to the ceiling, no further
    EXPECT_EQ(gains[999], 1.0);
    EXPECT_LT(gains[1000], 1.0); // the spike leaves the delay kLatency frames later
    EXPECT_LE(gains[1000 + kLatency], OutputStage::kCeiling / 10.0 + 1e-12);
    EXPECT_EQ(gains.back(), 1.0);
}

TEST(OutputStage, ResetStartsOverAsANewStage) {
    std::vector<double> loud(5000), quiet(5000);
    for (std::size_t n = 0; n < loud.size(); ++n) {
        loud[n] = 8.0 * std::sin(0.05 * double(n));
        quiet[n] = 0.3 * std::sin(0.01 * double(n)) + 0.2;
    }
    OutputStage used(kRate);
    throughStage(used, loud);
    used.reset();
    OutputStage fresh(kRate);
    EXPECT_EQ(throughStage(used, quiet), throughStage(fresh, quiet));
}

TEST(OutputStage, BufferAndSamplePathsAgree) {
    std::vector<double> input(3000);
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = 12.0 * std::sin(0.03 * double(n)) * std::sin(0.001 * double(n));
    }
    OutputStage bySample(kRate);
    const std::vector<double> expected = throughStage(bySample, input);
    OutputStage byBuffer(kRate);
    std::vector<double> buffer = input;
    byBuffer.process(buffer.data(), 1000);
    byBuffer.process(buffer.data() + 1000, 2000);
    EXPECT_EQ(buffer, expected);
}

// The tree's output for a one-track melody, with the pluck noise seeded (after
// the strings are made, since each reseeds rand() from the clock) so that
// every run plays the same sound.
std::vector<double> melody(const std::vector<std::pair<unsigned, int>>& notes, int frames) {
    Synthesizer root;
    Track track(176400, TrackSynthesizer::kPluckedString);
    for (const auto& [start, noteNumber] : notes) {
        track.addNote(start, start + 1000, noteFrequency(noteNumber), 1.0);
    }
    auto* node = new TrackSynthesizer(&track);
    root.addChild(node);
    node->instrument(TrackSynthesizer::kPluckedString);
    std::srand(11);
    std::vector<double> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(root.tick(0.0));
    }
    root.removeAllChildren();
    return out;
}

// One note alone: once the DC blocker has settled, what leaves the stage is
// the tree's output at the master gain, less the string's offset, within
// 0.1 dB in every 50 ms and best aligned exactly kLatency frames later; the
// limiter never moved.
TEST(OutputStageTransparency, OneNoteAloneIsTheTreesOutputAtTheMasterGain) {
    for (int noteNumber : {39, 57, 69, 76}) {
        const std::vector<double> tree = melody({{0, noteNumber}}, 44100);
        OutputStage stage(kRate);
        std::vector<double> out;
        for (double sample : tree) {
            out.push_back(stage.process(sample));
            ASSERT_EQ(stage.limiterGain(), 1.0) << noteNumber;
        }
        const double g = stage.masterGain();
        constexpr std::size_t window = 2205;
        constexpr std::size_t settled = 8820;
        for (std::size_t n = settled; n + window + kLatency <= tree.size(); n += window) {
            double offset = 0.0;
            for (std::size_t i = n; i < n + window; ++i) {
                offset += tree[i] / double(window);
            }
            double want = 0.0, got = 0.0;
            for (std::size_t i = n; i < n + window; ++i) {
                want += g * g * (tree[i] - offset) * (tree[i] - offset);
                got += out[i + kLatency] * out[i + kLatency];
            }
            ASSERT_NEAR(10.0 * std::log10(got / want), 0.0, 0.1)
                << "note " << noteNumber << " at frame " << n;
        }
        std::size_t bestLag = 0;
        double bestCorrelation = -1e300;
        for (std::size_t lag = kLatency - 8; lag <= kLatency + 8; ++lag) {
            double correlation = 0.0;
            for (std::size_t i = settled; i + lag < tree.size(); ++i) {
                correlation += tree[i] * out[i + lag];
            }
            if (correlation > bestCorrelation) {
                bestCorrelation = correlation;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, kLatency) << "note " << noteNumber;
    }
}

// A track's melody at a normal pace, a note every quarter second with the
// strings ringing on, passes with the limiter's gain at exactly 1.
TEST(OutputStageTransparency, OneTracksMelodyLeavesTheLimiterAtOne) {
    std::vector<std::pair<unsigned, int>> notes;
    const int tune[] = {57, 60, 64, 69, 67, 64, 60, 62, 65, 69, 72, 71, 67, 64, 62, 60};
    for (unsigned i = 0; i < 16; ++i) {
        notes.push_back({i * 11025, tune[i]});
    }
    const std::vector<double> tree = melody(notes, 2 * 176400);
    OutputStage stage(kRate);
    for (double sample : tree) {
        stage.process(sample);
        ASSERT_EQ(stage.limiterGain(), 1.0);
    }
}

} // namespace
