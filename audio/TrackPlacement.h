#pragma once

// Where one node of the sound tree sits in the stereo mix: its gains to the
// left and the right side (the track's pan, by the equal-power law) and to
// the reverb's bus (the track's send, after its volume). The gains follow
// the track's settings a small step a frame, so a change never clicks. A
// node without a track sits in the middle, dry.

#include "audio/PanLaw.h"

class Track;

class TrackPlacement {
public:
    // The most a gain moves in one frame: the whole way across, from one
    // side's 0 to sqrt(2), in about 4 ms at 44.1 kHz.
    static constexpr double kStep = 2.0 / 256.0;

    // main thread: starts at the track's settings, so a new node (and an
    // export) opens where the mix is instead of gliding there
    explicit TrackPlacement(const Track* track);

    // audio thread: no allocation, no I/O, no lock. Adds `frames` of the
    // node's mono sound into `left`, `right` and the reverb's `bus`.
    void mix(const double* mono, unsigned int frames, double* left, double* right, double* bus);

    // the gains now applied
    panlaw::Gains gains() const { return m_gains; }
    double send() const { return m_send; }

private:
    // audio thread: the gains the track asks for now
    void follow();

    const Track* m_track;
    float m_pan = 0.0f; // the pan m_goal was worked out for
    panlaw::Gains m_goal{1.0, 1.0};
    double m_goalSend = 0.0;
    panlaw::Gains m_gains{1.0, 1.0};
    double m_send = 0.0;
};
