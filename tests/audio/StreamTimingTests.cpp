#include "audio/AudioStream.h"
#include "audio/TrackSynthesizer.h"
#include "tests/support/Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

// Polls the stream's timing as the view's timer does, for `how_long`.
void refreshFor(AudioStream& stream, milliseconds howLong) {
    const auto until = steady_clock::now() + howLong;
    while (steady_clock::now() < until) {
        stream.refreshTiming();
        std::this_thread::sleep_for(16ms);
    }
}

// Through the real server: the stream takes PulseAudio's buffering for its
// latency setting, and the server's own answer about this stream replaces
// the figure from the buffers once it comes.
TEST(StreamTimingOnServer, TheServerTellsTheLatencyOfEachSetting) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    for (LatencyMode mode : {LatencyMode::Safe, LatencyMode::Low}) {
        Synthesizer root;
        AudioStream stream(OutputChoice{RtAudio::UNSPECIFIED, {}, mode});
        EXPECT_EQ(stream.latencySource(), LatencySource::None);
        EXPECT_EQ(stream.outputLatencyFrames(), 0u);
        ASSERT_TRUE(stream.open(&root));
        const StreamSettings asked = streamSettings(RtAudio::LINUX_PULSE, mode);
        EXPECT_EQ(stream.settings().bufferFrames, asked.bufferFrames);
        EXPECT_EQ(stream.settings().numberOfBuffers, asked.numberOfBuffers);
        const unsigned int buffered = asked.bufferFrames * asked.numberOfBuffers;
        EXPECT_EQ(stream.outputLatencyFrames(),
                  OutputStage::kLookAhead + buffered + asked.bufferFrames)
            << "before the server answers, the limiter's look-ahead, the buffers and one callback";

        refreshFor(stream, 1500ms);
        EXPECT_EQ(stream.latencySource(), LatencySource::Server);
        // The server holds about the stream's length, never much more.
        EXPECT_GT(stream.outputLatencyFrames(), buffered / 2) << int(mode);
        EXPECT_LT(stream.outputLatencyFrames(), 3 * (buffered + asked.bufferFrames)) << int(mode);
        stream.close();
        EXPECT_EQ(stream.latencySource(), LatencySource::None);
    }
}

// A node that holds the audio thread up once, as an overloaded machine would.
class StallingNode : public Synthesizer {
public:
    std::atomic<bool> stall{false};
    double synthesizeSelf(double) override {
        if (stall.exchange(false)) {
            std::this_thread::sleep_for(150ms); // far longer than the stream holds
        }
        return 0.0;
    }
};

// RtAudio reports no underflow on PulseAudio; the server's own notice
// counts the output run dry when one callback comes far too late.
TEST(StreamTimingOnServer, ACallbackThatComesTooLateCountsAsAnUnderrun) {
    Synthesizer root;
    auto* node = new StallingNode;
    root.addChild(node);
    AudioStream stream(OutputChoice{});
    ASSERT_TRUE(stream.open(&root));
    std::this_thread::sleep_for(1s);
    const unsigned long before = stream.underruns();
    node->stall = true;
    std::this_thread::sleep_for(1s);
    EXPECT_GE(stream.underruns(), before + 1);
    stream.close();
}

} // namespace
