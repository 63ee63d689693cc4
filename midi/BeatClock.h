#pragma once

// MIDI clock from the loops' own position: 24 pulses a beat, Start on the
// first frame of a loop, Stop where the loops pause, and on their return a
// Song Position and Continue on the next sixteenth. The audio thread finds
// each message's frame from the leading track's playhead, exactly, one
// buffer after it was rendered (so a fade or a jump of the playhead is seen,
// not guessed); the sender adds the output's latency.

#include "midi/ClockMessages.h"
#include "midi/RenderClock.h"

#include <atomic>
#include <cstdint>
#include <optional>

class BeatClock final : public RenderClock {
public:
    static constexpr unsigned int kPulsesPerBeat = 24;
    static constexpr unsigned int kPulsesPerSixteenth = kPulsesPerBeat / 4;

    // Microseconds on the sender's clock; the clock asks it once per buffer.
    using Now = std::uint64_t (*)();
    BeatClock(double sampleRate, Now now);

    // main thread: the loop the beats are counted in (Performance::loopFrames()
    // and its beats) and whether a sender listens; off, nothing is queued and
    // the next start waits for a loop's first frame
    void set(unsigned int loopFrames, int beats, bool on);
    // the sender's thread drains it
    ClockMessageQueue& messages() { return m_messages; }

    void rendering(Synthesizer& root, unsigned int frames) noexcept override;

    // The frame of the loop at which pulse `index` falls (0 is the loop's
    // first frame), for `pulses` pulses in `loopFrames` frames.
    static unsigned int pulseFrame(unsigned int index, unsigned int loopFrames,
                                   unsigned int pulses);

private:
    // What the audio thread reads of the tracks: the first one's playhead, in
    // step with every other.
    struct Leader {
        bool present = false;
        bool paused = false;
        unsigned int playhead = 0;
        unsigned int duration = 0;
    };
    struct Buffer {
        Leader leader;
        std::uint64_t at = 0; // when the callback began
        unsigned int frames = 0;
    };
    // The loop, the beats and on, in one word so the audio thread never
    // reads half of a change: the one crossing from the main thread.
    struct Setting {
        unsigned int loopFrames = 0;
        unsigned int beats = 0;
        bool on = false;
    };
    static std::uint64_t packed(const Setting& setting);
    static Setting unpacked(std::uint64_t word);
    enum class State { WaitingForStart, Running, Paused, WaitingToContinue };

    // audio thread, under the tree's lock for the moment it reads
    static Leader leaderOf(Synthesizer& root) noexcept;
    // audio thread: the pulses the leader's playhead crossed in `played`
    void pulsesIn(const Buffer& played, const Leader& now, const Setting& setting) noexcept;
    void pulse(unsigned int index, std::uint64_t at, const Setting& setting) noexcept;
    void send(std::uint64_t at, unsigned char status, unsigned char data1 = 0,
              unsigned char data2 = 0, unsigned char size = 1) noexcept;

    const double m_microsecondsPerFrame;
    const Now m_now;
    std::atomic<std::uint64_t> m_setting{0};
    ClockMessageQueue m_messages;
    // audio thread only
    State m_state = State::WaitingForStart;
    std::optional<Buffer> m_previous;
    std::uint64_t m_passes = 0; // loops begun since the Start
    std::uint64_t m_lastAt = 0;
};
