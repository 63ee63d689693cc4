/*
 * Runs parecord as a child process that writes raw floats to a temporary file, and reads that file
 * back as samples. The constructor makes the file and launches the child, and stop ends the child
 * before the last read. The destructor stops it first, then removes the file.
 */
#include "tests/support/Recorder.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::string testSink() {
    const char* sink = std::getenv("BRINDOVA_TEST_SINK");
    return sink == nullptr ? std::string() : std::string(sink);
}

Recorder::Recorder(int channels) {
    char path[] = "/tmp/brindova-record.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return;
    }
    close(fd);
    m_path = path;
    const std::string device = testSink() + ".monitor";
    std::vector<std::string> args = {"parecord",     "-d",
                                     device,         "--latency-msec=20",
                                     "--raw",        "--format=float32le",
                                     "--rate=44100", "--channels=" + std::to_string(channels),
                                     m_path};
    // These pointers borrow the strings in args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "parecord", nullptr, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
}

Recorder::~Recorder() {
    stop();
    if (!m_path.empty()) {
        unlink(m_path.c_str());
    }
}

std::vector<float> Recorder::samples() const {
    std::ifstream in(m_path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only whole floats count: 10 bytes on disk give 2 samples.
    std::vector<float> result(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), result.size() * sizeof(float),
                reinterpret_cast<char*>(result.data()));
    return result;
}

std::vector<float> Recorder::stop() {
    // The guard matters, since kill with a pid of -1 would signal every process it is permitted
    // to. Waiting for the exit lets parecord finish the file before it is read.
    if (m_pid > 0) {
        kill(m_pid, SIGINT);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    return samples();
}

} // namespace testsupport
