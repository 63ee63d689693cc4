#include "app/LinkFollower.h"

#include "app/LinkStatus.h"
#include "audio/AudioStream.h"
#include "link/LoopPhase.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <cmath>
#include <limits>

#include <stk/Stk.h>

namespace {

constexpr double kSameTempo = LinkSession::kSameTempo;

// The project's first loop that has frames: the loops play in step with it.
const Track* firstLoop(const Performance& performance) {
    for (const Track* track : performance.tracks()) {
        if (track->duration() > 0) {
            return track;
        }
    }
    return nullptr;
}

} // namespace

LinkFollower::LinkFollower(Performance& performance)
    : m_performance(performance), m_session(std::make_shared<LinkSession>(performance.bpm())) {
    m_timer.setInterval(kLookMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkFollower::look);
}

void LinkFollower::attach(AudioStream& stream) const {
    stream.setSessionClock(m_session);
}

void LinkFollower::setEnabled(bool on) {
    if (on == enabled()) {
        return;
    }
    if (!on) {
        m_session->setEnabled(false);
        m_timer.stop();
        if (m_waiting) {
            m_waiting = false;
            m_performance.setPaused(false);
        }
        emit status(linkstatus::left());
        return;
    }
    // Alone, the session starts at the project's tempo; joining one that
    // runs, the project takes the session's at the first look.
    const double bpm = m_performance.bpm();
    m_session->setTempo(bpm);
    m_session->setProject(bpm, m_performance.beats());
    m_agreed = bpm;
    m_lastShared = bpm;
    m_sinceRetime.invalidate();
    m_lastPlaying = !m_performance.paused();
    m_lastSharedPlaying = m_session->playing();
    m_saidPeers = std::numeric_limits<std::size_t>::max();
    m_session->setEnabled(true);
    m_timer.start();
    look();
}

void LinkFollower::setStartStopSync(bool on) {
    m_session->setStartStopSync(on);
    m_lastPlaying = !m_performance.paused();
    m_lastSharedPlaying = m_session->playing();
    emit status(linkstatus::startStopSync(on));
}

void LinkFollower::look() {
    if (const AudioStream* stream = m_performance.audioStream()) {
        m_session->setOutputLatency(stream->outputLatencyFrames());
    }
    followTempo();
    m_session->setProject(m_performance.bpm(), m_performance.beats());
    if (m_session->startStopSync()) {
        followPlaying();
    }
    waitForPlace();
    sayWhenChanged();
}

void LinkFollower::followTempo() {
    const double project = m_performance.bpm();
    if (std::abs(project - m_agreed) >= kSameTempo) {
        // A tap, a nudge or an undo here leads the session.
        m_session->setTempo(project);
        m_agreed = project;
        m_lastShared = project;
        return;
    }
    const double shared = m_session->tempo();
    if (std::abs(shared - m_lastShared) < kSameTempo) {
        return;
    }
    // A peer's sweep: the latest tempo at most every kRetimeMs, the last
    // one taken at a later look.
    if (m_sinceRetime.isValid() && m_sinceRetime.elapsed() < kRetimeMs) {
        return;
    }
    m_lastShared = shared;
    retime(shared);
    m_agreed = m_performance.bpm();
    m_sinceRetime.start();
}

void LinkFollower::retime(double bpm) {
    double to = tempo::clampBpm(bpm);
    if (std::abs(to - m_performance.bpm()) < kSameTempo) {
        return;
    }
    // As a tempo key re-times the project, outside the history: the
    // session's tempo is no edit of the performer's to take back, and the
    // edits before it still find their notes at the new frames.
    m_performance.retimeOutsideHistory(to);
}

void LinkFollower::followPlaying() {
    const bool playing = !m_performance.paused();
    if (playing != m_lastPlaying) {
        // Space leads the session.
        m_lastPlaying = playing;
        m_session->setPlaying(playing);
        m_lastSharedPlaying = playing;
        return;
    }
    const bool shared = m_session->playing();
    if (shared == m_lastSharedPlaying) {
        return;
    }
    m_lastSharedPlaying = shared;
    if (shared != playing) {
        m_waiting = false;
        m_performance.setPaused(!shared);
        m_lastPlaying = shared;
        emit status(linkstatus::sessionPlaying(shared));
    }
}

void LinkFollower::waitForPlace() {
    if (m_session->takeOutOfPhase() && !m_waiting && !m_performance.paused()) {
        // Joined while playing, a beat or more off the grid: rather than
        // jump, the loops stop and come in again where they stopped when the
        // session comes round to that place.
        m_waiting = true;
        m_heldAt = -1;
        m_performance.setPaused(true);
        m_lastPlaying = false;
        emit status(linkstatus::waiting());
        return;
    }
    if (!m_waiting) {
        return;
    }
    const Track* first = firstLoop(m_performance);
    if (!m_performance.paused() || first == nullptr) {
        m_waiting = false; // resumed by Space: the loops start on the grid at once
        return;
    }
    const long long held = first->nextSample();
    if (held != m_heldAt) {
        m_heldAt = held; // still fading out
        return;
    }
    const double bpm = m_performance.bpm();
    const unsigned int duration = first->duration();
    const int beats =
        loopphase::loopBeats(duration, tempo::beatFrames(bpm, stk::Stk::sampleRate()));
    const int quantum = loopphase::quantum(beats, m_performance.beats());
    const double place = std::fmod(
        loopphase::beatOf(static_cast<unsigned int>(held), duration, beats), double(quantum));
    const double now = m_session->phaseHeard(quantum, 0.0);
    const double until = std::fmod(place - now + double(quantum), double(quantum));
    // Within a look and a half of the place: the audio thread sets the
    // loops on it to the frame as they start.
    if (until * tempo::beatFrames(bpm, 1000.0) <= 1.5 * kLookMs) {
        m_waiting = false;
        m_performance.setPaused(false);
        m_lastPlaying = true;
    }
}

void LinkFollower::sayWhenChanged() {
    const std::size_t peers = m_session->peers();
    const double bpm = std::round(m_performance.bpm() * 10.0) / 10.0;
    if (peers != m_saidPeers || bpm != m_saidBpm) {
        m_saidPeers = peers;
        m_saidBpm = bpm;
        emit status(linkstatus::joined(peers, m_performance.bpm()));
    }
}
