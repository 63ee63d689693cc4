#include "audio/AudioStream.h"
#include "audio/Instrument.h"
#include "audio/LevelMeter.h"
#include "audio/OutputStage.h"
#include "audio/TrackSynthesizer.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct PeakCase {
    const char* name;
    std::vector<double> samples;
    unsigned int channels;
    float peak;
};

void PrintTo(const PeakCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelMeasure : public ::testing::TestWithParam<PeakCase> {};

// The peak is the largest absolute sample over every frame of every channel
// of an interleaved buffer.
TEST_P(LevelMeasure, ThePeakIsTheLargestAbsoluteSampleOfEveryChannel) {
    const PeakCase& c = GetParam();
    LevelMeter meter;
    meter.measure(c.samples.data(), unsigned(c.samples.size()) / c.channels, c.channels);
    EXPECT_FLOAT_EQ(meter.takePeak(), c.peak);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LevelMeasure,
                         ::testing::Values(PeakCase{"Silence", {0.0, 0.0, 0.0}, 1, 0.0f},
                                           PeakCase{"Mono", {0.1, -0.25, 0.2}, 1, 0.25f},
                                           PeakCase{"StereoLeft", {0.9, 0.1, -0.3, 0.2}, 2, 0.9f},
                                           PeakCase{"StereoRight", {0.1, 0.2, 0.3, -0.7}, 2, 0.7f},
                                           PeakCase{"OverFullScale", {0.5, -1.5}, 1, 1.5f}),
                         testsupport::CaseName());

// What the main thread takes is the highest since it last took, then it
// starts again: a quieter buffer after a loud one does not lower it.
TEST(LevelCrossing, ATakeGivesTheHighestSinceTheLastTakeAndStartsAgain) {
    LevelMeter meter;
    const double loud[] = {0.8};
    const double quiet[] = {0.1};
    meter.measure(loud, 1, 1);
    meter.measure(quiet, 1, 1);
    EXPECT_FLOAT_EQ(meter.takePeak(), 0.8f);
    EXPECT_EQ(meter.takePeak(), 0.0f);
    meter.measure(quiet, 1, 1);
    EXPECT_FLOAT_EQ(meter.takePeak(), 0.1f);
    meter.measureLimiter(0.75);
    meter.measureLimiter(0.9);
    EXPECT_FLOAT_EQ(meter.takeReduction(), 0.25f);
    EXPECT_EQ(meter.takeReduction(), 0.0f);
}

// An instrument that sounds one steady level, so the node's output is its gain.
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

struct NodeCase {
    float volumeDb;
    bool muted;
    float peak;
};

// A track's meter reads what its node plays, after the track's gain.
TEST(TrackLevel, TheNodeMeasuresItsBufferAfterItsGain) {
    for (const NodeCase& c : {NodeCase{0.0f, false, 1.0f}, NodeCase{-6.0f, false, 0.501187f},
                              NodeCase{6.0f, false, 1.995262f}, NodeCase{0.0f, true, 0.0f}}) {
        Track track(44100, 0);
        track.setVolumeDb(c.volumeDb);
        track.setMuted(c.muted);
        DroneNode node(&track);
        node.prepare();
        std::vector<double> buffer(256);
        node.renderSelf(buffer.data(), unsigned(buffer.size()));
        EXPECT_NEAR(node.level().takePeak(), c.peak, 1e-4) << c.volumeDb << " dB";
    }
}

// A node fading (a pause, a volume step) frame by frame is measured too.
TEST(TrackLevel, AFadingNodeIsMeasuredAsItFades) {
    Track track(44100, 0);
    DroneNode node(&track);
    node.prepare();
    track.setPaused(true);
    std::vector<double> buffer(64);
    node.renderSelf(buffer.data(), unsigned(buffer.size()));
    const float fading = node.level().takePeak();
    EXPECT_GT(fading, 0.9f);
    EXPECT_LT(fading, 1.0f);
}

// The output's meter reads the buffer the device gets, after the stage, and
// how far the limiter held it down.
TEST(OutputLevel, TheCallbackMeasuresTheOutputAfterItsStageAndTheLimitersReduction) {
    Synthesizer root;
    std::vector<Track*> tracks;
    for (int i = 0; i < 8; ++i) {
        tracks.push_back(new Track(44100, 0));
        root.addChild(new DroneNode(tracks.back()));
        root.childAt(unsigned(i))->prepare();
    }
    OutputStage stage(44100.0);
    LevelMeter meter;
    AudioCallbackData data{&root, &stage};
    data.meter = &meter;
    std::vector<double> buffer(512);
    audioCallback(buffer.data(), nullptr, 512, 0.0, 0, &data);
    const float peak = meter.takePeak();
    EXPECT_GT(peak, 0.8f);
    EXPECT_LE(peak, float(OutputStage::kCeiling) + 1e-6f);
    EXPECT_NEAR(meter.takeReduction(), 1.0 - stage.limiterGain(), 1e-6);
    EXPECT_GT(1.0 - stage.limiterGain(), 0.1) << "eight drones are limited";
    root.removeAllChildren();
    for (Track* track : tracks) {
        delete track;
    }
}

} // namespace
