#pragma once

// The beat grid both views draw across a bar: faint lines at each beat, a
// stronger one at each bar of four (at the loop's start alone when the loop
// is not a whole number of bars), in grey at a fraction of the current
// colour's alpha. Main thread, with the bar's transform current.

namespace beatgrid {

// Over a bar of w x h units whose loop lasts `duration` frames, with beats
// of beatFrames frames; draws nothing for beatFrames 0, a bar too thin or
// beats too close. Leaves the current colour as it found it.
void draw(float w, float h, float duration, double beatFrames);

} // namespace beatgrid
