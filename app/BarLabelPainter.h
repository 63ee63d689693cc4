#pragma once

// The small label at the left end of each track's bar: what it says, in the
// performer's words, and its picture, painted with the toolkit's fonts for
// the scene to draw. Main thread only.

#include "graphics/TrackRenderer.h"

#include <QString>

class Track;

namespace barlabel {

// The track's instrument ("string" or "drums"). The track's volume and mute
// belong here too, once the track holds them.
QString text(const Track& track);

// The text in a small dark grey type on a clear ground, pixelRatio device
// pixels per unit; caption is the text.
BarLabel paint(const QString& text, double pixelRatio);

} // namespace barlabel
