#pragma once

// Pictures of the screen and what the performance view shows in them.

#include <QImage>
#include <QRect>

namespace e2e {

QImage grabScreen();

// Columns of `area` where a vertical run of at least `minimumRun` pixels is
// the playhead's opaque red.
QList<int> redLineColumns(const QImage& image, const QRect& area, int minimumRun = 40);

// Pixels of `area` tinted as a selected bar's notes (blue over the grey
// background) and as an unselected bar's (darker grey, no tint).
int selectedTintPixels(const QImage& image, const QRect& area);
int unselectedNotePixels(const QImage& image, const QRect& area);

} // namespace e2e
