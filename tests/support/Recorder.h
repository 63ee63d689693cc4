#pragma once

// Records the test sound server's monitor (started by scripts/with-sound.sh)
// as 32-bit float samples at 44100 Hz, through parecord: mono, or the
// sink's two sides interleaved.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

constexpr double kRecordRate = 44100.0;

class Recorder {
public:
    explicit Recorder(int channels = 1); // starts recording at once
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool running() const { return m_pid > 0; }
    // Stops the recorder and returns everything it wrote.
    std::vector<float> stop();
    // The samples written so far, without stopping.
    std::vector<float> samples() const;

private:
    std::string m_path;
    pid_t m_pid = -1;
};

// The sink the wrapper script made, or empty when the test runs without one.
std::string testSink();

} // namespace testsupport
