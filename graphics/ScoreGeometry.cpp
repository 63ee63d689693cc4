/*
 * Maps notes to rectangles in a bar and points back to frames and rows. blocks() goes one way and
 * placeAt() the other; noteAt() uses both, so a click is tested against the same rectangles
 * blocks() gives the drawing. The lanes are held by reference and must outlive this object.
 */
#include "graphics/ScoreGeometry.h"

#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

// m_rowHeight reads m_rollTop, which is declared, and so initialised, before it. A bar 112 high
// with 12 lanes gives 16 to the strip and (112 - 16) / 12 = 8 to each row.
ScoreGeometry::ScoreGeometry(const ScoreLanes& lanes, float width, float height,
                             unsigned int duration)
    : m_lanes(lanes), m_width(width), m_height(height), m_duration(duration),
      m_rollTop(height >= kHeaderFrom ? kHeader : 0.0f),
      m_rowHeight(lanes.count() > 0 ? (height - m_rollTop) / float(lanes.count()) : 0.0f) {}

float ScoreGeometry::rowTop(int row) const {
    return m_height - float(row + 1) * m_rowHeight;
}

float ScoreGeometry::x(unsigned int frame) const {
    return m_duration == 0 ? 0.0f : float(double(m_width) * double(frame) / double(m_duration));
}

int ScoreGeometry::blocks(const Note& note, ScoreRect out[2]) const {
    const int row = m_lanes.rowOf(note.frequency());
    if (row < 0 || m_duration == 0) {
        return 0;
    }
    const float top = rowTop(row);
    const float bottom = top + m_rowHeight;
    const unsigned int start = std::min(note.startTime(), m_duration);
    const unsigned int stop = std::min(note.stopTime(), m_duration);
    // A stop before the start means the note wraps: in a loop of 1000 frames drawn 500 wide, 900
    // to 100 gives 450 to 500 and 0 to 50. Equal ends give one block of no width.
    if (stop >= start) {
        out[0] = {x(start), top, x(stop), bottom};
        return 1;
    }
    out[0] = {x(start), top, m_width, bottom};
    out[1] = {0.0f, top, x(stop), bottom};
    return 2;
}

// Passing these bounds also means that the width and the row height are above zero, so the
// divisions below are sound.
std::optional<ScoreGeometry::Place> ScoreGeometry::placeAt(float px, float py) const {
    if (m_duration == 0 || m_lanes.count() == 0 || px < 0.0f || px >= m_width || py < m_rollTop ||
        py >= m_height) {
        return std::nullopt;
    }
    const auto frame = static_cast<unsigned int>(double(px) * double(m_duration) / double(m_width));
    const int fromTop = int(std::floor((py - m_rollTop) / m_rowHeight));
    // Rows count from the bottom, so the count from the top is flipped; the clamp catches rounding
    // at the edges.
    const int row = std::clamp(m_lanes.count() - 1 - fromTop, 0, m_lanes.count() - 1);
    return Place{std::min(frame, m_duration - 1), row};
}

int ScoreGeometry::noteAt(const Track& track, float px, float py) const {
    const std::optional<Place> place = placeAt(px, py);
    if (!place) {
        return -1;
    }
    // Backwards, so the note drawn last wins; the test comes before the decrement, which lets
    // index 0 be visited.
    for (unsigned int i = track.numNotes(); i-- > 0;) {
        const Note* note = track.noteAt(i);
        if (note == nullptr || m_lanes.rowOf(note->frequency()) != place->row) {
            continue;
        }
        ScoreRect rects[2];
        const int count = blocks(*note, rects);
        for (int r = 0; r < count; ++r) {
            // The row already matches, so only x is tested: a block from 100 to 102 is hit from 98
            // to 108.
            const float right = std::max(rects[r].right, rects[r].left + kHitWidth);
            if (px >= rects[r].left - kSlack && px <= right + kSlack) {
                return int(i);
            }
        }
    }
    return -1;
}
