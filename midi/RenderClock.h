#pragma once

// Whatever follows the loops in time while they play (the MIDI clock): told
// by the audio callback of every buffer before the sound tree renders it.
// Header only, so the audio layer calls it without linking what follows.

class Synthesizer;

class RenderClock {
public:
    // audio thread, at the top of every callback, before the tree renders
    // `frames` frames: no allocation, no I/O, waits only on the tree's lock
    virtual void rendering(Synthesizer& root, unsigned int frames) noexcept = 0;

protected:
    ~RenderClock() = default;
};

namespace renderclock {

// audio thread: tells `clock` of the buffer about to be rendered; null: none follows
inline void tell(RenderClock* clock, Synthesizer& root, unsigned int frames) noexcept {
    if (clock != nullptr) {
        clock->rendering(root, frames);
    }
}

} // namespace renderclock
