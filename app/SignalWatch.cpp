/*
 * Carries a signal out of its handler through a pipe, so that the real work happens in the event
 * loop. The constructor makes the pipe before it installs the handlers, and the destructor goes
 * the other way; g_writeEnd is what links the handler to the living watch.
 */
#include "app/SignalWatch.h"

#include <QSocketNotifier>

#include <cassert>
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 2> kSignals{SIGINT, SIGTERM};
// The write end, for the handler: a plain int is all it may touch.
volatile sig_atomic_t g_writeEnd = -1;

void noteSignal(int signal) {
    // write may change errno under the code the signal interrupted.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a stop nobody has read yet.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch() {
    assert(g_writeEnd == -1 && "one watch at a time");
    // Non-blocking at both ends: the handler cannot hang, and the read loop ends once the pipe is
    // empty.
    if (pipe2(m_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (read(m_pipe[0], &number, 1) == 1) {
            emit stopAsked(number);
        }
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &m_before[i]);
    }
}

SignalWatch::~SignalWatch() {
    if (m_pipe[0] < 0) {
        return;
    }
    // The handlers go first, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &m_before[i], nullptr);
    }
    g_writeEnd = -1;
    m_notifier.reset();
    close(m_pipe[0]);
    close(m_pipe[1]);
}
