#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackSynthesizer.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

TEST(AudioStreamOnServer, SaysWhatItPlaysThrough) {
    Synthesizer root;
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    EXPECT_EQ(stream.playing().api, RtAudio::LINUX_PULSE);
    EXPECT_EQ(stream.playing().deviceName, "Null Output");
    EXPECT_GT(stream.playing().latencyMs, 0.0);
    EXPECT_FALSE(stream.lost());
}

TEST(AudioStreamOnServer, ADeviceThatIsNotThereIsReportedAsSuch) {
    Synthesizer root;
    AudioStream stream({RtAudio::LINUX_PULSE, "No Such Device"});
    EXPECT_FALSE(stream.open(&root));
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.failure().reason, OpenFailure::Reason::DeviceNotFound);
    EXPECT_EQ(stream.failure().withoutDevice, std::vector<RtAudio::Api>{RtAudio::LINUX_PULSE});
    // Every system is looked in; those not running (JACK here) are not blamed.
    AudioStream anywhere({RtAudio::UNSPECIFIED, "No Such Device"});
    EXPECT_FALSE(anywhere.open(&root));
    EXPECT_EQ(anywhere.failure().reason, OpenFailure::Reason::DeviceNotFound);
    EXPECT_EQ(anywhere.failure().tried, AudioStream::apis());
    EXPECT_EQ(std::count(anywhere.failure().withoutDevice.begin(),
                         anywhere.failure().withoutDevice.end(), RtAudio::UNIX_JACK),
              0);
}

// The server dies under a playing stream: the stream knows it is lost and
// the playhead stops where it was (no tick goes unheard for long), and once
// the server is back a new stream moves it on from there.
TEST(AudioStreamOnServer, ALostServerHoldsThePlayheadUntilANewStreamOpens) {
    Synthesizer root;
    Track track(176400, 7); // no instrument: silence, but the playhead moves
    root.addChild(new TrackSynthesizer(&track));
    AudioStream stream;
    ASSERT_TRUE(stream.open(&root));
    std::this_thread::sleep_for(500ms);
    ASSERT_GT(track.nextSample(), 0u);

    ASSERT_EQ(std::system(BRINDOVA_SOURCE_DIR "/scripts/with-sound.sh --stop-server"), 0);
    for (int i = 0; i < 50 && !stream.lost(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(stream.lost());
    const unsigned int heldAt = track.nextSample();
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(track.nextSample(), heldAt) << "the tree was ticked with nowhere to play";
    EXPECT_NE(stream.loss().take(), std::nullopt);
    EXPECT_FALSE(stream.reopen()) << "a stream opened with no server";

    ASSERT_EQ(std::system(BRINDOVA_SOURCE_DIR "/scripts/with-sound.sh --start-server"), 0);
    testsupport::Recorder recorder; // a new null sink moves only while it is recorded
    ASSERT_TRUE(stream.reopen()) << stream.failure().libraryMessage;
    EXPECT_FALSE(stream.lost());
    for (int i = 0; i < 150 && track.nextSample() < heldAt + 4410; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(track.nextSample(), heldAt + 4410) << "the playhead did not move on";
    EXPECT_LT(track.nextSample(), heldAt + 3 * 44100u)
        << "the playhead ran while the server was gone";
    stream.close();
    root.removeAllChildren();
}

// The reports stay facts: the stream prints nothing itself, and the app
// puts its own sentence before the library's message.
TEST(AudioStreamWithoutDevice, FailsWithTheLibrarysMessageAfterTryingEverySystem) {
    Synthesizer root;
    AudioStream stream;
    testing::internal::CaptureStderr();
    const bool opened = stream.open(&root);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.lost());
    EXPECT_EQ(err, "") << "alsa-lib, libjack or RtAudio printed their own complaints";
    EXPECT_EQ(stream.failure().reason, OpenFailure::Reason::NoOutput);
    EXPECT_EQ(stream.failure().tried, AudioStream::apis());
    EXPECT_NE(stream.failure().libraryMessage.find("RtApi"), std::string::npos)
        << stream.failure().libraryMessage;
    stream.close(); // tearing down after the failure still completes
}

// The error callback's report crosses to the main thread once, first report
// first, cut to its storage; a new stream starts with none.
TEST(StreamLossReport, TheFirstReportIsTakenOnceAndANewStreamStartsWithout) {
    AudioStream stream;
    StreamLoss& loss = stream.loss();
    loss.reset();
    EXPECT_FALSE(loss.happened());
    EXPECT_EQ(loss.take(), std::nullopt);
    loss.report("RtApiPulse::callbackEvent: audio write error, Connection terminated.");
    loss.report("RtApiPulse::abortStream: error flushing output device.");
    EXPECT_TRUE(loss.happened());
    EXPECT_EQ(loss.take(), "RtApiPulse::callbackEvent: audio write error, Connection terminated.");
    EXPECT_EQ(loss.take(), std::nullopt);
    EXPECT_TRUE(loss.happened()) << "taking the words does not bring the output back";
    loss.reset();
    loss.report(std::string(1000, 'x'));
    EXPECT_EQ(loss.take(), std::string(255, 'x'));
}

// Each stream hears only its own output's failure.
TEST(StreamLossReport, OneStreamsReportIsNotAnothers) {
    AudioStream lostOne;
    AudioStream other;
    lostOne.loss().report("RtApiPulse::callbackEvent: audio write error, Connection terminated.");
    EXPECT_FALSE(other.loss().happened());
    EXPECT_EQ(other.loss().take(), std::nullopt);
    EXPECT_TRUE(lostOne.loss().happened());
}

// Under a JACK server: left and right reach the first two playback ports,
// and a JACK client of the test's own records the note at its pitch.
TEST(AudioStreamOnJack, PlaysTheNoteAtItsPitchOnEveryPlaybackPort) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    Synthesizer root;
    Track track(176400, 0);
    track.addNote(22050, 23050, 440.0, 1.0);
    root.addChild(new TrackSynthesizer(&track));

    testsupport::JackRecorder recorder;
    ASSERT_TRUE(recorder.running());
    AudioStream stream({RtAudio::UNIX_JACK, ""});
    ASSERT_TRUE(stream.open(&root)) << stream.failure().libraryMessage;
    EXPECT_EQ(stream.playing().api, RtAudio::UNIX_JACK);
    EXPECT_EQ(stream.playing().deviceName, "system");
    EXPECT_EQ(stream.channels(), 2u);
    const std::vector<std::string> ours =
        recorder.ports("^brindova.*:outport [01]$", JackPortIsOutput);
    ASSERT_EQ(ours.size(), 2u);
    ASSERT_TRUE(recorder.connectFrom(ours.front()));
    const std::vector<std::string> playback =
        recorder.ports("^system:", JackPortIsInput | JackPortIsPhysical);
    ASSERT_EQ(playback.size(), 2u);
    for (std::size_t side = 0; side < 2; ++side) {
        std::vector<std::string> reached = recorder.connectionsOf(ours[side]);
        EXPECT_NE(std::find(reached.begin(), reached.end(), playback[side]), reached.end())
            << ours[side] << " to " << playback[side];
    }

    std::this_thread::sleep_for(1500ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();
    root.removeAllChildren();

    const double rate = 44100.0;
    ASSERT_GT(recorded.size(), std::size_t(rate));
    const std::size_t start = testsupport::onset(recorded, 0.01);
    ASSERT_LT(start, recorded.size()) << "nothing was heard";
    const double pitch = testsupport::dominantFrequency(recorded, start, start + 8192, rate);
    EXPECT_NEAR(pitch, 440.0, 0.02 * 440.0);
    float peak = 0.0f;
    for (float sample : recorded) {
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_GT(peak, 0.05f);
    std::printf("JACK recording: %zu frames at %.0f Hz, onset at frame %zu, pitch %.2f Hz, "
                "peak %.3f, stream latency figure %.1f ms\n",
                recorded.size(), recorder.sampleRate(), start, pitch, double(peak),
                stream.playing().latencyMs);
}

// A JACK server with a single playback port is a mono device: the stream
// opens one channel, the two sides mixed into it, and the note is heard
// there. A track off the middle still sounds (at its equal-power share).
TEST(AudioStreamOnMonoJack, MixesBothSidesIntoTheOnePort) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    Synthesizer root;
    Track track(176400, 0);
    track.addNote(22050, 23050, 440.0, 1.0);
    track.setPan(Track::kHardRight);
    root.addChild(new TrackSynthesizer(&track));

    testsupport::JackRecorder recorder;
    ASSERT_TRUE(recorder.running());
    ASSERT_EQ(recorder.ports("^system:", JackPortIsInput | JackPortIsPhysical).size(), 1u)
        << "run with BRINDOVA_JACK_PLAYBACK_PORTS=1";
    AudioStream stream({RtAudio::UNIX_JACK, ""});
    ASSERT_TRUE(stream.open(&root)) << stream.failure().libraryMessage;
    EXPECT_EQ(stream.channels(), 1u);
    const std::vector<std::string> ours =
        recorder.ports("^brindova.*:outport [0-9]+$", JackPortIsOutput);
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_TRUE(recorder.connectFrom(ours.front()));
    std::this_thread::sleep_for(1500ms);
    stream.close();
    const std::vector<float> recorded = recorder.stop();
    root.removeAllChildren();

    const std::size_t start = testsupport::onset(recorded, 0.01);
    ASSERT_LT(start, recorded.size()) << "the hard-right track was not heard";
    EXPECT_NEAR(testsupport::dominantFrequency(recorded, start, start + 8192, 44100.0), 440.0,
                0.02 * 440.0);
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
