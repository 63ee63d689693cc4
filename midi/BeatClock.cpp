#include "midi/BeatClock.h"

#include "audio/TrackSynthesizer.h"

#include <algorithm>
#include <cmath>

namespace {

// Song Position counts sixteenths in 14 bits.
constexpr std::uint64_t kSongPositions = 1u << 14;
// A callback this much later than its buffers allow follows a gap, not a late wake.
constexpr std::uint64_t kResyncMicroseconds = 50000;
// Of a late wake, the share the buffer's moment takes at once.
constexpr std::uint64_t kLateWakeShare = 8;

} // namespace

BeatClock::BeatClock(double sampleRate, Now now)
    : m_microsecondsPerFrame(1e6 / sampleRate), m_now(now) {}

std::uint64_t BeatClock::packed(const Setting& setting) {
    return std::uint64_t(setting.leaderFrames) | std::uint64_t(setting.beats & 0xFFFFu) << 32 |
           std::uint64_t(setting.on) << 48;
}

BeatClock::Setting BeatClock::unpacked(std::uint64_t word) {
    return {unsigned(word & 0xFFFFFFFFu), unsigned(word >> 32 & 0xFFFFu), (word >> 48 & 1u) != 0};
}

void BeatClock::set(unsigned int leaderFrames, unsigned int beats, bool on) {
    const Setting setting{leaderFrames, std::clamp(beats, 1u, 0xFFFFu), on};
    m_setting.store(packed(setting), std::memory_order_release);
}

unsigned int BeatClock::leaderFrames(const Synthesizer& root) {
    for (unsigned int i = 0; i < root.numChildren(); ++i) {
        if (const auto* node = dynamic_cast<const TrackSynthesizer*>(root.childAt(i))) {
            return node->track()->duration();
        }
    }
    return 0;
}

unsigned int BeatClock::pulseFrame(unsigned int index, unsigned int loopFrames,
                                   unsigned int pulses) {
    return unsigned((std::uint64_t(index) * loopFrames + pulses / 2) / pulses);
}

BeatClock::Leader BeatClock::leaderOf(Synthesizer& root) noexcept {
    // The child list changes, and a track leaves, only under this lock.
    const auto hold = root.holdChildren();
    for (unsigned int i = 0; i < root.numChildren(); ++i) {
        if (const auto* node = dynamic_cast<const TrackSynthesizer*>(root.childAt(i))) {
            const Track& track = *node->track();
            return {true, track.paused(), track.nextSample(), track.duration()};
        }
    }
    return {};
}

void BeatClock::rendering(Synthesizer& root, unsigned int frames) noexcept {
    const Setting setting = unpacked(m_setting.load(std::memory_order_acquire));
    if (!setting.on || setting.leaderFrames == 0) {
        m_state = State::WaitingForStart;
        m_previous.reset();
        return;
    }
    const std::uint64_t now = bufferBegan(m_now());
    const Leader leader = leaderOf(root);
    if (m_previous) {
        followed(*m_previous, leader, setting, now);
    }
    // The buffer about to be rendered: a pause (or the last track gone)
    // stops the clock where its fade begins.
    if (!leader.present || leader.paused) {
        if (m_state == State::Running) {
            send(now, ClockMessage::kStop);
        }
        if (!leader.present) {
            m_state = State::WaitingForStart;
        } else if (m_state != State::WaitingForStart) {
            m_state = State::Paused;
        }
    } else {
        if (m_state == State::Paused) {
            m_state = State::WaitingToContinue;
        }
        // Playing, the playhead moves on by exactly the buffer: its pulses
        // go now, a buffer sooner than seeing them played would allow.
        walk(leader.playhead, frames, leader.duration, now, m_microsecondsPerFrame, setting);
    }
    m_previous = Buffer{leader, now, frames};
}

std::uint64_t BeatClock::bufferBegan(std::uint64_t measured) noexcept {
    if (!m_previous) {
        return measured;
    }
    // A callback woken late is the usual error, and the buffers follow one
    // another without a gap: the moment the last one's frames reach, pulled
    // slowly toward what was measured, so one late wake moves no pulse.
    const auto predicted =
        m_previous->at + std::uint64_t(std::round(m_previous->frames * m_microsecondsPerFrame));
    if (measured <= predicted || measured - predicted > kResyncMicroseconds) {
        return measured; // the buffers came sooner, or a gap (an overrun, a new stream)
    }
    return predicted + (measured - predicted) / kLateWakeShare;
}

void BeatClock::followed(const Buffer& played, const Leader& now, const Setting& setting,
                         std::uint64_t nowAt) noexcept {
    const unsigned int duration = now.duration;
    if (!played.leader.present || !now.present || duration == 0 || played.leader.duration == 0 ||
        now.playhead >= duration) {
        return;
    }
    // Where the buffer began, in the loop as it is now: the same frame, or
    // (re-timed between buffers) the same fraction of it.
    unsigned int from = played.leader.playhead % duration;
    unsigned int advanced = (now.playhead + duration - from) % duration;
    double scale = 1.0;
    if (advanced > played.frames && played.leader.duration != duration) {
        scale = double(duration) / double(played.leader.duration);
        from = unsigned(std::uint64_t(played.leader.playhead) * duration / played.leader.duration);
        advanced = (now.playhead + duration - from % duration) % duration;
    }
    if (played.leader.paused) {
        // The fade moved the playhead on by what it played: a loop's start
        // it passed still counts in the song.
        if (m_state != State::Paused) {
            return;
        }
        walk(from, std::min(advanced, played.frames), duration, played.at,
             m_microsecondsPerFrame / scale, setting);
        return;
    }
    // Its pulses went before it played; an edit between the buffers (another
    // project, a jump) moved the playhead where playing did not: the slave
    // stops, and starts afresh with the next loop.
    const double expected = double(played.frames) * scale;
    if (std::abs(double(advanced) - expected) > 1.0) {
        if (m_state == State::Running) {
            send(nowAt, ClockMessage::kStop);
        }
        m_state = State::WaitingForStart;
    }
}

void BeatClock::walk(unsigned int from, unsigned int frames, unsigned int duration,
                     std::uint64_t at, double microsecondsPerFrame,
                     const Setting& setting) noexcept {
    if (duration == 0) {
        return;
    }
    // The pulses over the whole loop the playhead goes round, spread over
    // its own frames: re-timed between the main thread's looks, it keeps
    // its beats.
    const unsigned int pulses = kPulsesPerBeat * setting.beats;
    unsigned int i = 0;
    while (i < frames) {
        const unsigned int position = (from + i) % duration;
        // The first pulse at or after this frame (`pulses`: the next pass's first).
        unsigned int index = unsigned(std::uint64_t(position) * pulses / duration);
        while (index < pulses && pulseFrame(index, duration, pulses) < position) {
            ++index;
        }
        const unsigned int next = index == pulses ? duration : pulseFrame(index, duration, pulses);
        const unsigned int untilPulse = next - position;
        if (i + untilPulse >= frames) {
            break;
        }
        i += untilPulse;
        const double microseconds = std::round(double(i) * microsecondsPerFrame);
        pulse(index % pulses, at + std::uint64_t(microseconds), setting.leaderFrames == duration,
              setting);
        ++i;
    }
}

void BeatClock::pulse(unsigned int index, std::uint64_t at, bool known,
                      const Setting& setting) noexcept {
    const bool loopStart = index == 0;
    switch (m_state) {
    case State::WaitingForStart:
        if (loopStart && known) {
            m_passes = 0;
            send(at, ClockMessage::kStart);
            send(at, ClockMessage::kClock);
            m_state = State::Running;
        }
        break;
    case State::Running:
        m_passes += loopStart ? 1 : 0;
        send(at, ClockMessage::kClock);
        break;
    case State::Paused:
        m_passes += loopStart ? 1 : 0; // a fade that ran over the loop's end
        break;
    case State::WaitingToContinue:
        m_passes += loopStart ? 1 : 0;
        if (index % kPulsesPerSixteenth == 0) {
            // The slave takes up at this sixteenth of the song since the Start.
            const std::uint64_t sixteenth =
                (m_passes * 4 * setting.beats + index / kPulsesPerSixteenth) % kSongPositions;
            send(at, ClockMessage::kSongPosition, (unsigned char)(sixteenth & 0x7F),
                 (unsigned char)(sixteenth >> 7), 3);
            send(at, ClockMessage::kContinue);
            send(at, ClockMessage::kClock);
            m_state = State::Running;
        }
        break;
    }
}

void BeatClock::send(std::uint64_t at, unsigned char status, unsigned char data1,
                     unsigned char data2, unsigned char size) noexcept {
    // A callback that came early must not put a message before one sent already.
    m_lastAt = std::max(m_lastAt, at);
    ClockMessage message;
    message.bytes = {status, data1, data2};
    message.size = size;
    message.renderedAt = m_lastAt;
    m_messages.push(message);
}
