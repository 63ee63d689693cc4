#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackSynthesizer.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Through the real sound server: a note due 1.5 s into the loop is heard at
// its pitch, and nothing is heard before it.
TEST(AudioStreamOnServer, PlaysTheNoteAtItsPitchAndNothingBefore) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    Synthesizer root;
    Track track(176400, 0);
    track.addNote(66150, 67150, 440.0, 1.0);
    root.addChild(new TrackSynthesizer(&track));

    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    std::this_thread::sleep_for(300ms);
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    EXPECT_TRUE(stream.isOpen());
    std::this_thread::sleep_for(2800ms);
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    std::vector<float> recorded = recorder.stop();
    root.removeAllChildren();

    ASSERT_GT(recorded.size(), 44100u);
    const std::size_t start = testsupport::onset(recorded, 0.01);
    ASSERT_LT(start, recorded.size()) << "nothing was heard";
    // The recorder ran 0.3 s before the stream opened, and the note is 1.5 s in.
    EXPECT_GT(start, std::size_t(1.4 * testsupport::kRecordRate));
    EXPECT_EQ(testsupport::rms(recorded, 0, start), 0.0);
    const double pitch =
        testsupport::dominantFrequency(recorded, start, start + 8192, testsupport::kRecordRate);
    EXPECT_NEAR(testsupport::cents(pitch, 440.0), 0.0, 2.0);
}

TEST(AudioStreamOnServer, ClosingTwiceAndReopeningIsHarmless) {
    Synthesizer root;
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    stream.close();
    stream.close();
    ASSERT_TRUE(stream.open(&root));
    EXPECT_TRUE(stream.isOpen());
}

TEST(AudioStreamWithoutDevice, FailsWithTheLibrarysMessageOnStandardError) {
    Synthesizer root;
    AudioStream stream;
    testing::internal::CaptureStderr();
    const bool opened = stream.open(&root);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_NE(err.find("RtApi"), std::string::npos) << err;
    stream.close(); // tearing down after the failure still completes
}

// The callback fills exactly the frames it is given and advances each
// playhead by that many, whatever the buffer size.
TEST(AudioCallback, FillsExactlyTheFramesItIsGiven) {
    Synthesizer root;
    Track track(1000, 7); // no instrument: silence, but the playhead moves
    root.addChild(new TrackSynthesizer(&track));
    OutputStage stage(44100.0);
    AudioCallbackData data{&root, &stage};
    std::vector<double> buffer(700, 99.0);
    EXPECT_EQ(audioCallback(buffer.data(), nullptr, 333, 0.0, 0, &data), 0);
    EXPECT_EQ(track.nextSample(), 333u);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], i < 333 ? 0.0 : 99.0) << i;
    }
    root.removeAllChildren();
}

// The device gets the tree's sum through the output stage: a chord whose
// plain sum passes full scale comes out below the stage's ceiling, exactly
// as the stage makes it of the same sum.
TEST(AudioCallback, HandsTheTreesSumThroughTheOutputStage) {
    auto render = [](bool throughCallback) {
        Synthesizer root;
        Track track(44100, TrackSynthesizer::kPluckedString);
        for (int i = 0; i < 8; ++i) {
            track.addNote(0, 1000, 110.0 * std::pow(2.0, i / 4.0), 1.0);
        }
        auto* node = new TrackSynthesizer(&track);
        root.addChild(node);
        // A new string reseeds rand() from the clock; seeded after it, both
        // runs pluck the same noise.
        node->instrument(TrackSynthesizer::kPluckedString);
        std::srand(7);
        OutputStage stage(44100.0);
        std::vector<double> out(4096, 0.0);
        double loudestSum = 0.0;
        if (throughCallback) {
            AudioCallbackData data{&root, &stage};
            for (std::size_t at = 0; at < out.size(); at += 512) {
                audioCallback(out.data() + at, nullptr, 512, 0.0, 0, &data);
            }
        } else {
            for (double& sample : out) {
                const double sum = root.tick(0.0);
                loudestSum = std::max(loudestSum, std::abs(sum));
                sample = stage.process(sum);
            }
        }
        root.removeAllChildren();
        return std::make_pair(out, loudestSum);
    };
    const std::vector<double> fromCallback = render(true).first;
    const auto [expected, loudestSum] = render(false);
    ASSERT_GT(loudestSum, 1.0) << "the chord should overload a plain sum";
    EXPECT_EQ(fromCallback, expected);
    for (double sample : fromCallback) {
        ASSERT_LE(std::abs(sample), OutputStage::kCeiling);
    }
}

} // namespace
