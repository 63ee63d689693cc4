#pragma once

// MIDI clock from the loops' own position: 24 pulses a beat, Start on the
// first frame of the leading loop, Stop where the loops pause, and on their return a
// Song Position and Continue on the next sixteenth. The audio thread finds
// each message's frame from the leading track's playhead as a buffer
// begins (playing, it moves on by exactly the buffer); a fade or an edit's
// jump is seen when the next one begins. The sender adds the output's
// latency.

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

    // main thread: the loop the beats are counted in, as the tree's leading
    // track (see leaderFrames) holds it: its frames and its beats at the
    // tempo, and whether a sender listens. Off, nothing is queued. A Start
    // waits for a leading track of exactly these frames, so a project just
    // put in place never starts the slave on the last project's tempo.
    void set(unsigned int leaderFrames, unsigned int beats, bool on);
    // main thread (the list changes only there): the frames of the track the
    // clock follows; 0 without one
    static unsigned int leaderFrames(const Synthesizer& root);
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
        unsigned int leaderFrames = 0;
        unsigned int beats = 1;
        bool on = false;
    };
    static std::uint64_t packed(const Setting& setting);
    static Setting unpacked(std::uint64_t word);
    enum class State { WaitingForStart, Running, Paused, WaitingToContinue };

    // audio thread: when the buffer about to be rendered begins, from when
    // its callback was measured to run
    std::uint64_t bufferBegan(std::uint64_t measured) noexcept;
    // audio thread, under the tree's lock for the moment it reads
    static Leader leaderOf(Synthesizer& root) noexcept;
    // audio thread: how the leader's playhead moved over `played`, seen from
    // the next buffer (`now`, at `nowAt`): a fade's frames, or an edit's jump
    void followed(const Buffer& played, const Leader& now, const Setting& setting,
                  std::uint64_t nowAt) noexcept;
    // audio thread: the pulses in `frames` frames from `from` of a loop of
    // `duration` frames, the first frame at `at`
    void walk(unsigned int from, unsigned int frames, unsigned int duration, std::uint64_t at,
              double microsecondsPerFrame, const Setting& setting) noexcept;
    // `known`: the leading track is the one the setting was made for
    void pulse(unsigned int index, std::uint64_t at, bool known, const Setting& setting) noexcept;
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
