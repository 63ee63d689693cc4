#pragma once

// Where a loop stands against a shared beat grid: the arithmetic that lays
// the session's bar lines under the loops' starts. Pure functions on
// frames and beats; no clock, no thread.

namespace loopphase {

// The whole beats a loop of `duration` frames holds at `beatFrames` frames
// a beat (at least one).
int loopBeats(unsigned int duration, double beatFrames);
// The grid the loop's start keeps to: the project's loop beats, or the
// loop's own when it is a whole fraction of them (a halved loop starts on
// every half bar).
int quantum(int loopBeats, int projectBeats);
// The loop's place in beats from its start, for the frame at `playhead`.
double beatOf(unsigned int playhead, unsigned int duration, int loopBeats);
// Beats from the loop's place to the session's phase, the shorter way
// round the quantum: in [-quantum/2, quantum/2).
double beatsOff(double loopBeat, double sessionPhase, int quantum);
// The frames a shift of `beats` makes in a loop of `loopBeats` beats over
// `duration` frames, rounded to a frame.
long framesOf(double beats, unsigned int duration, int loopBeats);
// A playhead moved by `frames` either way, folded into the loop.
unsigned int moved(unsigned int playhead, long frames, unsigned int duration);

} // namespace loopphase
