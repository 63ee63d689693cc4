#include "audio/AudioStream.h"
#include "audio/Synthesizer.h"
#include "tests/support/JackRecorder.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A client whose input port says the sound takes `frames` to be heard after
// it (an effect with a delay, say): JACK adds that to the latency of every
// port connected to it.
class DelayingClient {
public:
    explicit DelayingClient(jack_nframes_t frames) : m_frames(frames) {
        jack_status_t status{};
        m_client = jack_client_open("brindova-test-delay", JackNoStartServer, &status);
        if (m_client == nullptr) {
            return;
        }
        m_input = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_latency_callback(m_client, &DelayingClient::onLatency, this);
        jack_activate(m_client);
    }
    ~DelayingClient() {
        if (m_client != nullptr) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    bool connectFrom(const std::string& port) {
        return m_client != nullptr && m_input != nullptr &&
               jack_connect(m_client, port.c_str(), jack_port_name(m_input)) == 0 &&
               jack_recompute_total_latencies(m_client) == 0;
    }

private:
    static void onLatency(jack_latency_callback_mode_t mode, void* self) {
        auto* client = static_cast<DelayingClient*>(self);
        if (mode == JackPlaybackLatency) {
            jack_latency_range_t range{client->m_frames, client->m_frames};
            jack_port_set_latency_range(client->m_input, JackPlaybackLatency, &range);
        }
    }

    jack_nframes_t m_frames;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_input = nullptr;
};

// On JACK the figure is the stream's port latency and the period being
// rendered; when a connection made while it plays adds latency after the
// port, the figure follows it.
TEST(StreamTimingOnJack, TheFigureFollowsThePortsLatencyWhileItPlays) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    Synthesizer root;
    AudioStream stream({RtAudio::UNIX_JACK, ""});
    ASSERT_TRUE(stream.open(&root)) << stream.failure().libraryMessage;
    const unsigned int period = stream.settings().bufferFrames;
    stream.refreshTiming();
    const unsigned int before = stream.outputLatencyFrames();
    EXPECT_EQ(stream.latencySource(), LatencySource::Host);
    EXPECT_GT(before, OutputStage::kLookAhead + period);

    constexpr jack_nframes_t kDelay = 5000;
    DelayingClient delay(kDelay);
    testsupport::JackRecorder lister;
    const std::vector<std::string> ours = lister.ports("^brindova.*:outport 0$", JackPortIsOutput);
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_TRUE(delay.connectFrom(ours.front()));
    std::this_thread::sleep_for(200ms); // the server tells every client
    stream.refreshTiming();
    EXPECT_EQ(stream.outputLatencyFrames(), OutputStage::kLookAhead + kDelay + period);
    stream.close();
}

} // namespace
