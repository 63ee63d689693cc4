#pragma once

// The project's one room: STK's FreeVerb, fed by the reverb bus that every
// track's send adds to, returning a wet stereo sound that joins the mix
// before the output stage. It reaches every instrument alike (FluidSynth's
// own reverb would reach only the General MIDI ones).
//
// While nothing is sent and its tail has died away it stands idle and costs
// nothing, so a dry project plays exactly the mix without it. Whether it
// runs is decided frame by frame, never by the buffer, so the live stream
// and the export, which render in runs of different lengths, hear the same.

#include <stk/FreeVerb.h>

class ProjectReverb {
public:
    // The tail counts as gone once every frame of this many in a row, with
    // nothing sent, stays below kQuietLevel (some -200 dBFS) on both sides.
    static constexpr unsigned int kQuietFrames = 4096;
    static constexpr double kQuietLevel = 1e-10;
    static constexpr double kRoomSize = 0.75;
    static constexpr double kDamping = 0.4;

    // main thread (STK sizes the delay lines by the sample rate now)
    ProjectReverb();

    // audio thread: no allocation, no I/O, no lock. Adds the reverb of the
    // bus's `frames` frames to `left` and `right`.
    void addReturn(const double* bus, unsigned int frames, double* left, double* right);

    bool idle() const { return m_idle; }
    // Back to the silence of a new one.
    void reset();

private:
    stk::FreeVerb m_verb;
    bool m_idle = true;
    unsigned int m_quietFor = 0;
};
