#include "link/LinkSession.h"

#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "link/LoopPhase.h"
#include "model/Tempo.h"
#include "model/Track.h"

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <atomic>
#include <chrono>
#include <cmath>

#include <stk/Stk.h>

namespace {

using std::chrono::microseconds;

// A callback this much later or earlier than the last one's frames say
// follows a new stream (or a long stall): the frames-to-time fit starts over.
constexpr microseconds kClockGap{100000};

microseconds framesToMicros(double frames, double rate) {
    return microseconds(std::llround(frames / rate * 1e6));
}

} // namespace

struct LinkSession::Impl {
    explicit Impl(double bpm) : link(bpm), projectBpm(bpm) {}

    ableton::Link link;
    double rate = stk::Stk::sampleRate();

    // Set by the main thread, read by the audio thread.
    std::atomic<bool> enabled{false};
    std::atomic<unsigned int> joins{0};
    std::atomic<double> projectBpm;
    std::atomic<int> projectBeats{tempo::kDefaultBeats};
    std::atomic<long> latencyMicros{0};
    // Set by the audio thread, taken by the main thread.
    std::atomic<bool> outOfPhase{false};

    // The audio thread's own: the stream's frames mapped onto Link's clock.
    ableton::link::HostTimeFilter<ableton::Link::Clock> filter;
    double sampleTime = 0.0;
    microseconds lastCall{0};
    unsigned int lastFrames = 0;
    // What the last buffer found: the loops seen since the join, whether
    // they played, and the track they were measured by.
    unsigned int seenJoins = 0;
    bool looked = false;
    bool playing = false;
    const Track* reference = nullptr;

    // audio thread: the host time at which the buffer's first frame is heard
    microseconds heardTime(unsigned int frames);
    // audio thread, under the root's lock: moves every playhead onto the grid
    void lay(Synthesizer& root, const ableton::Link::SessionState& session, microseconds heard,
             double bpm);
};

microseconds LinkSession::Impl::heardTime(unsigned int frames) {
    const microseconds now = link.clock().micros();
    const microseconds expected = lastCall + framesToMicros(double(lastFrames), rate);
    if (now - expected > kClockGap || expected - now > kClockGap) {
        filter.reset();
    }
    lastCall = now;
    lastFrames = frames;
    // Link's rule: the time a frame is heard, not the time it is computed.
    const microseconds computed = filter.sampleTimeToHostTime(sampleTime);
    sampleTime += double(frames);
    return computed + microseconds(latencyMicros.load(std::memory_order_relaxed));
}

void LinkSession::Impl::lay(Synthesizer& root, const ableton::Link::SessionState& session,
                            microseconds heard, double bpm) {
    const auto children = root.holdChildren();
    Track* first = nullptr;
    for (unsigned int i = 0; i < root.numChildren() && first == nullptr; ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(root.childAt(i));
        if (node != nullptr && node->track()->duration() > 0) {
            first = node->track();
        }
    }
    if (first == nullptr || first->paused()) {
        looked = true;
        playing = false;
        return;
    }
    // Loops that start now (resumed, or a first loop) start on the grid at
    // once; loops that played on when the session was joined are not moved
    // by a beat or more: the main thread lets them wait for their place.
    const bool starting = looked && (!playing || first != reference);
    looked = true;
    playing = true;
    reference = first;

    const unsigned int duration = first->duration();
    const int beats = loopphase::loopBeats(duration, tempo::beatFrames(bpm, rate));
    const int quantum = loopphase::quantum(beats, projectBeats.load(std::memory_order_relaxed));
    const double off = loopphase::beatsOff(loopphase::beatOf(first->nextSample(), duration, beats),
                                           session.phaseAtTime(heard, quantum), quantum);
    const long shift = loopphase::framesOf(off, duration, beats);
    if (!starting && std::abs(off) >= 1.0) {
        outOfPhase.store(true, std::memory_order_release);
        return;
    }
    if (!starting && std::abs(shift) <= kSteadyFrames) {
        return;
    }
    // Every loop moves by the same frames, so they stay in step with each other.
    for (unsigned int i = 0; i < root.numChildren(); ++i) {
        if (auto* node = dynamic_cast<TrackSynthesizer*>(root.childAt(i))) {
            Track& track = *node->track();
            track.setNextSample(loopphase::moved(track.nextSample(), shift, track.duration()));
        }
    }
}

LinkSession::LinkSession(double bpm) : m_impl(std::make_unique<Impl>(tempo::clampBpm(bpm))) {}

LinkSession::~LinkSession() {
    m_impl->link.enable(false);
}

void LinkSession::setEnabled(bool on) {
    if (on && !enabled()) {
        m_impl->joins.fetch_add(1, std::memory_order_relaxed);
        m_impl->outOfPhase.store(false, std::memory_order_relaxed);
    }
    m_impl->link.enable(on);
    m_impl->enabled.store(on, std::memory_order_release);
}

bool LinkSession::enabled() const {
    return m_impl->enabled.load(std::memory_order_relaxed);
}

std::size_t LinkSession::peers() const {
    return m_impl->link.numPeers();
}

double LinkSession::tempo() const {
    return m_impl->link.captureAppSessionState().tempo();
}

void LinkSession::setTempo(double bpm) {
    ableton::Link::SessionState state = m_impl->link.captureAppSessionState();
    state.setTempo(bpm, m_impl->link.clock().micros());
    m_impl->link.commitAppSessionState(state);
}

void LinkSession::setStartStopSync(bool on) {
    m_impl->link.enableStartStopSync(on);
}

bool LinkSession::startStopSync() const {
    return m_impl->link.isStartStopSyncEnabled();
}

bool LinkSession::playing() const {
    return m_impl->link.captureAppSessionState().isPlaying();
}

void LinkSession::setPlaying(bool playing) {
    ableton::Link::SessionState state = m_impl->link.captureAppSessionState();
    state.setIsPlaying(playing, m_impl->link.clock().micros());
    m_impl->link.commitAppSessionState(state);
}

void LinkSession::setProject(double bpm, int beats) {
    m_impl->projectBpm.store(bpm, std::memory_order_relaxed);
    m_impl->projectBeats.store(tempo::clampBeats(beats), std::memory_order_relaxed);
}

void LinkSession::setOutputLatency(unsigned int frames) {
    m_impl->latencyMicros.store(framesToMicros(double(frames), m_impl->rate).count(),
                                std::memory_order_relaxed);
}

double LinkSession::phaseHeard(int quantum, double aheadMs) const {
    const auto state = m_impl->link.captureAppSessionState();
    const microseconds at = m_impl->link.clock().micros() +
                            microseconds(m_impl->latencyMicros.load(std::memory_order_relaxed)) +
                            microseconds(std::llround(aheadMs * 1000.0));
    return state.phaseAtTime(at, quantum);
}

long long LinkSession::clockMicros() const {
    return m_impl->link.clock().micros().count();
}

double LinkSession::phaseAt(long long micros, int quantum) const {
    return m_impl->link.captureAppSessionState().phaseAtTime(microseconds(micros), quantum);
}

bool LinkSession::takeOutOfPhase() {
    return m_impl->outOfPhase.exchange(false, std::memory_order_acq_rel);
}

void LinkSession::beforeBuffer(Synthesizer& root, unsigned int frames) noexcept {
    Impl& s = *m_impl;
    if (!s.enabled.load(std::memory_order_acquire)) {
        return;
    }
    const microseconds heard = s.heardTime(frames);
    const ableton::Link::SessionState session = s.link.captureAudioSessionState();
    if (const unsigned int joins = s.joins.load(std::memory_order_relaxed); joins != s.seenJoins) {
        s.seenJoins = joins;
        s.looked = false;
    }
    // While a peer's tempo waits for the main thread's re-timing the loops
    // run at the old one: they are measured again once they are re-timed.
    const double bpm = s.projectBpm.load(std::memory_order_relaxed);
    if (std::abs(session.tempo() - bpm) > kSameTempo) {
        return;
    }
    s.lay(root, session, heard, bpm);
}
