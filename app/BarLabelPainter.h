#pragma once

// The small label at the left end of each track's bar: what it says, in the
// performer's words, and its picture, painted with the toolkit's fonts for
// the scene to draw. Main thread only.

#include "graphics/TrackRenderer.h"

#include <QString>

class Track;

namespace barlabel {

// The track's instrument ("string" or "drums"), then its volume, mute, pan
// ("L50", "R100") and reverb send ("rev 30%") where they are not a new track's.
QString text(const Track& track);

// The text in a small dark grey type on a clear ground, pixelRatio device
// pixels per unit; caption is the text.
BarLabel paint(const QString& text, double pixelRatio);

} // namespace barlabel
