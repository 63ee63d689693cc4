#pragma once

// An instrument of the sound tree: STK's instrument, which also plays a run
// of frames in one go, so the voices stay in cache for the whole run.

#include <stk/Instrmnt.h>

class Instrument : public stk::Instrmnt {
public:
    using stk::Instrmnt::tick;
    // audio thread: one channel of `frames`, a tick() a frame
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int channel = 0) override {
        const unsigned int step = frames.channels();
        for (unsigned int i = channel; i < frames.size(); i += step) {
            frames[i] = tick();
        }
        return frames;
    }

    // audio thread: the next `frames` samples into `out`, exactly as that
    // many calls of tick() would give them
    virtual void render(stk::StkFloat* out, unsigned int frames) {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = tick();
        }
    }
};
