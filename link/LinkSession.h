#pragma once

// Brindova in an Ableton Link session: joining and leaving, the session's
// tempo and playing state, and, once an output buffer, the session's beat
// grid laid under the loops (quantum: the project's loop beats), so that
// every peer's bar lines and the loops' starts meet.
//
// Threads: the main thread joins, leaves, reads and changes the session
// through Link's app-thread calls; the audio thread captures the session in
// beforeBuffer() alone. What the main thread tells the audio thread (the
// project's tempo and beats, the output latency) and the one thing the
// audio thread tells back (the loops stand a beat or more off the grid)
// cross as atomics inside this object, set and read by the calls below.

#include "audio/SessionClock.h"

#include <cstddef>
#include <memory>

class LinkSession : public SessionClock {
public:
    // Within this many beats a minute two tempos are the same.
    static constexpr double kSameTempo = 0.005;
    // A loop this many frames off the grid or less is left as it is (half a
    // millisecond): the grid and the stream's clock drift far slower.
    static constexpr long kSteadyFrames = 22;

    // main thread: out of any session, at the project's tempo
    explicit LinkSession(double bpm);
    ~LinkSession() override;
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // main thread: joins (or leaves) the session on the local network; a
    // session of its own starts at the tempo last set
    void setEnabled(bool on);
    bool enabled() const;
    // any thread: the other programs in the session
    std::size_t peers() const;

    // main thread: the session's tempo, and a change of it sent to every peer
    double tempo() const;
    void setTempo(double bpm);
    // main thread: whether starting and stopping is shared, and the session's
    // playing state
    void setStartStopSync(bool on);
    bool startStopSync() const;
    bool playing() const;
    void setPlaying(bool playing);

    // main thread: what the loops play at: the audio thread lays the grid
    // only while the session's tempo is the project's
    void setProject(double bpm, int beats);
    // main thread: frames from a buffer's computing to its sound
    void setOutputLatency(unsigned int frames);
    // main thread: the session's phase in `quantum` beats for the frame
    // heard `aheadMs` from now, and its beats a millisecond
    double phaseHeard(int quantum, double aheadMs) const;
    // main thread: Link's clock now, and the session's phase at a time of
    // it (microseconds): the host time the grid is laid in
    long long clockMicros() const;
    double phaseAt(long long micros, int quantum) const;
    // main thread: the audio thread found the playing loops a beat or more
    // off the grid (once, as they were joined); true once per finding
    bool takeOutOfPhase();

    // audio thread: no allocation, no I/O; holds the root's child list while
    // it moves the playheads
    void beforeBuffer(Synthesizer& root, unsigned int frames) noexcept override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
