/*
 * Captures what a connected JACK port plays into a buffer sized before the client is activated.
 * JACK's process thread appends to it and publishes the new count through an atomic, while the
 * owner connects ports and finally calls stop, which ends the callbacks before copying the samples
 * out. When the client can't be opened or activated, the queries and connectFrom give empty or
 * false results.
 */
#include "tests/support/JackRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <jack/jack.h>

namespace testsupport {

std::string testJackServer() {
    const char* server = std::getenv("BRINDOVA_TEST_JACK");
    return server == nullptr ? std::string() : std::string(server);
}

JackRecorder::JackRecorder(double seconds) {
    jack_status_t status{};
    m_client = jack_client_open("brindova-test-recorder", JackNoStartServer, &status);
    if (m_client == nullptr) {
        return;
    }
    m_rate = double(jack_get_sample_rate(m_client));
    // The buffer gets its full size before jack_activate lets callbacks begin, so the process
    // thread never has to allocate: 30 seconds at 48000 Hz make 1440000 samples.
    m_samples.resize(std::size_t(seconds * m_rate));
    m_input = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &JackRecorder::process, this);
    if (m_input == nullptr || jack_activate(m_client) != 0) {
        jack_client_close(m_client);
        m_client = nullptr;
    }
}

JackRecorder::~JackRecorder() {
    stop();
}

int JackRecorder::process(jack_nframes_t frames, void* self) {
    auto* recorder = static_cast<JackRecorder*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder->m_input, frames));
    const std::size_t at = recorder->m_recorded.load(std::memory_order_relaxed);
    // A full buffer ends the recording quietly: with 300 places left and 1024 frames arriving, 300
    // are copied and later calls copy none.
    const std::size_t count = std::min<std::size_t>(frames, recorder->m_samples.size() - at);
    std::copy_n(in, count, recorder->m_samples.begin() + std::ptrdiff_t(at));
    recorder->m_recorded.store(at + count, std::memory_order_release);
    return 0;
}

bool JackRecorder::connectFrom(const std::string& port) {
    return m_client != nullptr &&
           jack_connect(m_client, port.c_str(), jack_port_name(m_input)) == 0;
}

// Closing the client ends the callbacks, so the count is final when it is read. A second call
// skips the closing and returns the same samples.
std::vector<float> JackRecorder::stop() {
    if (m_client != nullptr) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
        m_client = nullptr;
    }
    std::vector<float> recorded(m_samples.begin(),
                                m_samples.begin() + std::ptrdiff_t(m_recorded.load()));
    return recorded;
}

std::vector<std::string> JackRecorder::connectionsOf(const std::string& port) const {
    std::vector<std::string> names;
    if (m_client == nullptr) {
        return names;
    }
    const char** connected =
        jack_port_get_all_connections(m_client, jack_port_by_name(m_client, port.c_str()));
    for (const char** name = connected; name != nullptr && *name != nullptr; ++name) {
        names.emplace_back(*name);
    }
    jack_free(static_cast<void*>(connected));
    return names;
}

std::vector<std::string> JackRecorder::ports(const std::string& pattern,
                                             unsigned long flags) const {
    std::vector<std::string> names;
    if (m_client == nullptr) {
        return names;
    }
    const char** found = jack_get_ports(m_client, pattern.c_str(), nullptr, flags);
    for (const char** name = found; name != nullptr && *name != nullptr; ++name) {
        names.emplace_back(*name);
    }
    jack_free(static_cast<void*>(found));
    return names;
}

} // namespace testsupport
