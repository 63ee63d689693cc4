#include "app/NoteKeys.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/OutputStage.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"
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

// The note of the instrument's key at `index`, counting round the 38 keys.
int keyNote(unsigned int index) {
    return notekeys::kNoteKeys[index % notekeys::kNoteKeys.size()].noteNumber;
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
        chord.addNote(4410 + i * 630, 5410 + i * 630, noteFrequency(keyNote(4 * i + 5)), 1.0);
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
        drums.addNote(i * 11025, i * 11025 + 1000, noteFrequency(keyNote(5 * i)), 1.0);
    }
    performance.play(drums);
    std::this_thread::sleep_for(4000ms);

    performance.root.removeAllChildren();
    for (unsigned int t = 0; t < 4; ++t) {
        Track& track =
            performance.add(t == 1 ? TrackSynthesizer::kDrumKit : TrackSynthesizer::kPluckedString);
        for (unsigned int i = 0; i < 38; ++i) {
            const unsigned int start = (i * 4642 + t * 1100) % kLoop;
            track.addNote(start, start + 1000, noteFrequency(keyNote(i + 9 * t)), 1.0);
        }
        performance.play(track);
    }
    std::this_thread::sleep_for(5000ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();

    // A loaded machine starts the recorder late; the peak below shows
    // whether the dense tracks were caught.
    ASSERT_GT(recorded.size(), std::size_t(4 * kRecordRate));
    const std::size_t heard = testsupport::onset(recorded, 0.01);
    ASSERT_LT(heard, recorded.size()) << "nothing was heard";
    EXPECT_EQ(testsupport::clippedSamples(recorded), 0u);
    const float loudest = testsupport::peak(recorded);
    // Loud enough that the dense tracks met the limiter (the chord and the
    // drums alone stay below 0.8 of its ceiling), and no louder than it lets through.
    EXPECT_GT(loudest, 0.8f * float(OutputStage::kCeiling));
    EXPECT_LE(loudest, float(OutputStage::kCeiling) + 1e-4f);
    EXPECT_LE(testsupport::largestSecondMean(recorded, heard, kRecordRate), 0.005);
}

} // namespace
