#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/OfflineRender.h"
#include "audio/TrackSynthesizer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "model/TrackMix.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;

float peak(const std::vector<float>& samples) {
    float loudest = 0.0f;
    for (float sample : samples) {
        loudest = std::max(loudest, std::abs(sample));
    }
    return loudest;
}

// One side of interleaved stereo samples.
std::vector<float> side(const std::vector<float>& interleaved, std::size_t which) {
    std::vector<float> samples;
    for (std::size_t i = which; i < interleaved.size(); i += 2) {
        samples.push_back(interleaved[i]);
    }
    return samples;
}

// The same project played live through the real sound server and exported:
// the file is as loud as what the performer heard, on each side. Drums,
// whose sound is the same on every strike, so the two peaks can be held
// side by side; placed off the middle, so the two sides differ.
TEST(ExportOnServer, PeaksAtTheLevelOfTheLiveSound) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    Track drums(44100, TrackSynthesizer::kDrumKit);
    drums.addNote(5000, 6000, 110.0, 1.0);   // bass drum
    drums.addNote(25000, 26000, 220.0, 0.9); // snare
    Track quiet(44100, TrackSynthesizer::kDrumKit);
    quiet.addNote(15000, 16000, 440.0, 0.4);
    std::vector<Track*> project{&drums, &quiet};
    const std::string mix = "0,0,0.5,0;0,0,-1,0";

    std::string why;
    auto render = OfflineRender::fromArchive(writeProjectArchive(&project), mix, 2, 44100.0, &why);
    ASSERT_NE(render, nullptr) << why;
    ASSERT_EQ(render->channels(), 2u);
    std::vector<float> exported(render->maxFrames() * 2);
    exported.resize(render->render(exported.data(), render->maxFrames()) * 2);

    ASSERT_TRUE(trackmix::apply(mix, project));
    Synthesizer root;
    for (Track* track : project) {
        root.addChild(new TrackSynthesizer(track));
    }
    testsupport::Recorder recorder(2);
    ASSERT_TRUE(recorder.running());
    std::this_thread::sleep_for(300ms);
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    EXPECT_EQ(stream.channels(), 2u);
    std::this_thread::sleep_for(2500ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();
    root.removeAllChildren();

    double sides[2] = {0.0, 0.0};
    for (std::size_t which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "left" : "right");
        const float live = peak(side(recorded, which));
        const float file = peak(side(exported, which));
        ASSERT_GT(live, 0.01f) << "nothing was heard";
        EXPECT_NEAR(20.0 * std::log10(file / live), 0.0, 0.5)
            << "exported " << file << ", live " << live;
        sides[which] = live;
    }
    // Panned right of the middle, the loudest drum is louder on the right.
    EXPECT_GT(sides[1], 1.5 * sides[0]);
}

} // namespace
