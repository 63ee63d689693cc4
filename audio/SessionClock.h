#pragma once

// A clock shared with other programs (a Link session), told of every output
// buffer before the sound tree renders it, so that it can hear when the
// buffer will sound and lay its beat grid under the loops.

class Synthesizer;

class SessionClock {
public:
    virtual ~SessionClock() = default;
    // audio thread: no allocation, no I/O; may hold the root's child list
    // (the tracks' playheads) for the moment it reads and moves them
    virtual void beforeBuffer(Synthesizer& root, unsigned int frames) noexcept = 0;
};

// audio thread: tells the clock of the buffer, when there is one
inline void tellSessionClock(SessionClock* clock, Synthesizer& root, unsigned int frames) noexcept {
    if (clock != nullptr) {
        clock->beforeBuffer(root, frames);
    }
}
