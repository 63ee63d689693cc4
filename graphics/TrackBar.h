#pragma once

// How every track's bar is dressed: its colours and alphas, its size, and the
// slide in from above the top edge. The view makes its bars here, and the
// display tests and the benchmark draw bars made the same way.

class Track;
class TrackRenderer;

namespace TrackBar {

// A bar's height while every bar fits the view.
inline constexpr float kHeight = 100.0f;
// The current bar's band, as a fraction of the bar's alpha: over the
// background (#F2F2F2) a blue-grey #E6E9ED.
inline constexpr float kBandAlpha = 0.07f;
// What a faded note keeps of its strength.
inline constexpr float kFadeFloor = 0.25f;

// A new bar for the track, width x height: grey (0.5, 0.5, 0.5) at alpha 0.4
// while unselected, blue (0.2, 0.4, 0.6) at 0.9 while selected. Its one step
// of a second has landed the width and the height and left it three heights
// above its position goal of (0, -height, 0); the caller gives it the goal it
// slides to. The current bar shows a quiet band and faded notes keep
// kFadeFloor. The caller owns the node.
TrackRenderer* make(Track* track, float width, float height);

} // namespace TrackBar
