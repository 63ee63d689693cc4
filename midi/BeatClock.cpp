#include "midi/BeatClock.h"

#include "audio/TrackSynthesizer.h"

#include <algorithm>
#include <cmath>

namespace {

// Song Position counts sixteenths in 14 bits.
constexpr std::uint64_t kSongPositions = 1u << 14;

} // namespace

BeatClock::BeatClock(double sampleRate, Now now)
    : m_microsecondsPerFrame(1e6 / sampleRate), m_now(now) {}

std::uint64_t BeatClock::packed(const Setting& setting) {
    return std::uint64_t(setting.loopFrames) | std::uint64_t(setting.beats) << 32 |
           std::uint64_t(setting.on) << 48;
}

BeatClock::Setting BeatClock::unpacked(std::uint64_t word) {
    return {unsigned(word & 0xFFFFFFFFu), unsigned(word >> 32 & 0xFFFFu), (word >> 48 & 1u) != 0};
}

void BeatClock::set(unsigned int loopFrames, int beats, bool on) {
    const unsigned int count = unsigned(std::clamp(beats, 1, 0xFFFF));
    m_setting.store(packed({loopFrames, count, on}), std::memory_order_release);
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
    if (!setting.on || setting.loopFrames == 0) {
        m_state = State::WaitingForStart;
        m_previous.reset();
        return;
    }
    const std::uint64_t now = m_now();
    const Leader leader = leaderOf(root);
    if (m_previous) {
        pulsesIn(*m_previous, leader, setting);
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
    } else if (m_state == State::Paused) {
        m_state = State::WaitingToContinue;
    }
    m_previous = Buffer{leader, now, frames};
}

void BeatClock::pulsesIn(const Buffer& played, const Leader& now, const Setting& setting) noexcept {
    const unsigned int duration = now.duration;
    if (!played.leader.present || !now.present || duration == 0 ||
        played.leader.duration != duration || played.leader.playhead >= duration) {
        return;
    }
    const unsigned int advanced = (now.playhead + duration - played.leader.playhead) % duration;
    if (advanced > played.frames) {
        return; // moved by an edit between buffers, not played: no pulses for a jump
    }
    const unsigned int loop = setting.loopFrames;
    const unsigned int pulses = kPulsesPerBeat * setting.beats;
    unsigned int i = 0;
    while (i < advanced) {
        const unsigned int position = (played.leader.playhead + i) % duration;
        const unsigned int inLoop = position % loop;
        // The first pulse at or after this frame (`pulses`: the next loop's first).
        unsigned int index = unsigned(std::uint64_t(inLoop) * pulses / loop);
        while (index < pulses && pulseFrame(index, loop, pulses) < inLoop) {
            ++index;
        }
        const unsigned int at = index == pulses ? loop : pulseFrame(index, loop, pulses);
        const unsigned int untilPulse = at - inLoop;
        const unsigned int untilFold = duration - position; // the track starts over first
        if (untilFold <= untilPulse) {
            i += untilFold;
            continue;
        }
        if (i + untilPulse >= advanced) {
            break;
        }
        i += untilPulse;
        const double microseconds = std::round(double(i) * m_microsecondsPerFrame);
        pulse(index % pulses, played.at + std::uint64_t(microseconds), setting);
        ++i;
    }
}

void BeatClock::pulse(unsigned int index, std::uint64_t at, const Setting& setting) noexcept {
    const bool loopStart = index == 0;
    switch (m_state) {
    case State::WaitingForStart:
        if (loopStart) {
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
