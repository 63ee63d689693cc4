#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/OutputStage.h"
#include "audio/TrackSynthesizer.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::kRecordRate;

constexpr unsigned int kLoop = 4 * 44100;

// The note numbers of the instrument's 38 keys, in key order.
constexpr int kKeyNotes[] = {39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                             53, 54, 55, 56, 57, 58, 59, 60, 60, 61, 62, 63, 64,
                             65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};

double noteFrequency(int noteNumber) {
    return 8.1757989156 * std::pow(2.0, double(noteNumber) / 12.0);
}

// The largest value of the server's 16-bit sink: a sample there was clipped.
bool atFullScale(float sample) {
    return std::abs(sample) >= 32767.0f / 32768.0f;
}

class Performance {
public:
    Performance() { instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/"); }
    ~Performance() { root.removeAllChildren(); }

    // main thread, while the stream plays: a new track joins the tree
    Track& add(unsigned int instrument) {
        m_tracks.push_back(std::make_unique<Track>(kLoop, instrument));
        return *m_tracks.back();
    }
    void play(Track& track) { root.addChild(new TrackSynthesizer(&track)); }

    Synthesizer root;

private:
    std::vector<std::unique_ptr<Track>> m_tracks;
};

// Through the real sound server, as a performer plays: an eight-note chord
// struck within 100 ms on one track, then sixteen drum hits on a second, then
// four tracks of the whole key table played densely. Nothing the server
// receives is clipped, and no second carries an offset.
TEST(CleanSoundOnServer, ChordDrumsAndFourDenseTracksNeverClipNorDrift) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    Performance performance;
    Track& chord = performance.add(TrackSynthesizer::kPluckedString);
    for (unsigned int i = 0; i < 8; ++i) {
        chord.addNote(4410 + i * 630, 5410 + i * 630, noteFrequency(kKeyNotes[4 * i + 5]), 1.0);
    }
    performance.play(chord);

    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    std::this_thread::sleep_for(300ms);
    AudioStream stream;
    ASSERT_TRUE(stream.open(&performance.root));
    std::this_thread::sleep_for(3000ms);

    Track& drums = performance.add(TrackSynthesizer::kDrumKit);
    for (unsigned int i = 0; i < 16; ++i) {
        drums.addNote(i * 11025, i * 11025 + 1000, noteFrequency(kKeyNotes[(5 * i) % 38]), 1.0);
    }
    performance.play(drums);
    std::this_thread::sleep_for(4000ms);

    performance.root.removeAllChildren();
    for (unsigned int t = 0; t < 4; ++t) {
        Track& track =
            performance.add(t == 1 ? TrackSynthesizer::kDrumKit : TrackSynthesizer::kPluckedString);
        for (unsigned int i = 0; i < 38; ++i) {
            const unsigned int start = (i * 4642 + t * 1100) % kLoop;
            track.addNote(start, start + 1000, noteFrequency(kKeyNotes[(i + 9 * t) % 38]), 1.0);
        }
        performance.play(track);
    }
    std::this_thread::sleep_for(5000ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();

    ASSERT_GT(recorded.size(), std::size_t(11 * kRecordRate));
    const std::size_t heard = testsupport::onset(recorded, 0.01);
    ASSERT_LT(heard, recorded.size()) << "nothing was heard";
    const auto fullScale = std::count_if(recorded.begin(), recorded.end(), atFullScale);
    EXPECT_EQ(fullScale, 0);
    const float loudest =
        std::abs(*std::max_element(recorded.begin(), recorded.end(),
                                   [](float a, float b) { return std::abs(a) < std::abs(b); }));
    // Loud enough that the dense tracks met the limiter, and no louder than it lets through.
    EXPECT_GT(loudest, 0.8f * float(OutputStage::kCeiling));
    EXPECT_LE(loudest, float(OutputStage::kCeiling) + 1e-4f);
    RecordProperty("loudest", std::to_string(loudest));

    RecordProperty("fullScale", std::to_string(fullScale));

    const auto second = std::size_t(kRecordRate);
    double worstMean = 0.0;
    for (std::size_t start = heard; start + second <= recorded.size(); start += second) {
        double mean = 0.0;
        for (std::size_t i = start; i < start + second; ++i) {
            mean += double(recorded[i]);
        }
        mean /= double(second);
        EXPECT_NEAR(mean, 0.0, 0.005) << "the second from sample " << start;
        worstMean = std::max(worstMean, std::abs(mean));
    }
    RecordProperty("worstSecondMean", std::to_string(worstMean));
}

} // namespace
