#pragma once

// SIGINT and SIGTERM, turned into a call on the main thread: the handler only
// writes the signal's number into a pipe (async-signal-safe), and a socket
// notifier on the main thread reads it there, where the window may be closed
// and files written. One at a time: for as long as it lives, it owns the two
// signals' handlers and puts the ones before back when it goes.

#include <QObject>

#include <array>
#include <memory>

#include <signal.h>

class QSocketNotifier;

class SignalWatch : public QObject {
    Q_OBJECT

public:
    SignalWatch();
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

signals:
    // main thread: SIGINT or SIGTERM arrived.
    void stopAsked(int signal);

private:
    std::array<int, 2> m_pipe{-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, 2> m_before{};
};
