#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/OfflineRender.h"
#include "audio/TrackSynthesizer.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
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

// The same project played live through the real sound server and exported:
// the file is as loud as what the performer heard. Drums, whose sound is the
// same on every strike, so the two peaks can be held side by side.
TEST(ExportOnServer, PeaksAtTheLevelOfTheLiveSound) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    instruments::prepare(BRINDOVA_RESOURCE_DIR "/rawwaves/");
    Track drums(44100, TrackSynthesizer::kDrumKit);
    drums.addNote(5000, 6000, 110.0, 1.0);   // bass drum
    drums.addNote(25000, 26000, 220.0, 0.9); // snare
    Track quiet(44100, TrackSynthesizer::kDrumKit);
    quiet.addNote(15000, 16000, 440.0, 0.4);
    std::vector<Track*> project{&drums, &quiet};

    std::string why;
    auto render = OfflineRender::fromArchive(writeProjectArchive(&project), "", 2, 44100.0, &why);
    ASSERT_NE(render, nullptr) << why;
    std::vector<float> exported(render->maxFrames());
    exported.resize(render->render(exported.data(), exported.size()));

    Synthesizer root;
    for (Track* track : project) {
        root.addChild(new TrackSynthesizer(track));
    }
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    std::this_thread::sleep_for(300ms);
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    std::this_thread::sleep_for(2500ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();
    root.removeAllChildren();

    const float live = peak(recorded);
    ASSERT_GT(live, 0.01f) << "nothing was heard";
    EXPECT_NEAR(20.0 * std::log10(peak(exported) / live), 0.0, 0.5)
        << "exported " << peak(exported) << ", live " << live;
}

} // namespace
