#pragma once

// A JACK client of the tests' own, on the server scripts/with-jack.sh
// started: one input port that records whatever is connected to it, as mono
// 32-bit floats at the server's rate.

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace testsupport {

class JackRecorder {
public:
    // Opens the client and its port and starts recording silence at once.
    explicit JackRecorder(double seconds = 30.0);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool running() const { return m_client != nullptr; }
    double sampleRate() const { return m_rate; }
    // Connects a port (by its full name) to the recorder's input.
    bool connectFrom(const std::string& port);
    // Stops recording and returns what was recorded.
    std::vector<float> stop();

    // The ports connected to `port`, by their full names.
    std::vector<std::string> connectionsOf(const std::string& port) const;
    // The full names of the ports matching a regular expression.
    std::vector<std::string> ports(const std::string& pattern, unsigned long flags) const;

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* m_client = nullptr;
    jack_port_t* m_input = nullptr;
    double m_rate = 0.0;
    std::vector<float> m_samples; // sized once: the process thread only writes into it
    std::atomic<std::size_t> m_recorded{0};
};

// The server the wrapper script started, or empty when the test runs without one.
std::string testJackServer();

} // namespace testsupport
