#pragma once

// Where things stand in one bar of the score view, in the bar's own units
// (x from its left edge, y down from its top): a strip along the top for the
// bar's label when the bar is high enough, and below it the rows of its
// lanes, bottom first, across the whole loop. The drawing places notes with
// it and the mouse finds them with it. Plain arithmetic for the main thread.

#include "graphics/ScoreLanes.h"

#include <optional>

class Note;
class Track;

struct ScoreRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

class ScoreGeometry {
public:
    // The label's strip, over a bar of at least kHeaderFrom units.
    static constexpr float kHeader = 16.0f;
    static constexpr float kHeaderFrom = 48.0f;
    // A note narrower than this is still this easy to hit, and the mouse
    // may miss it by kSlack on either side.
    static constexpr float kHitWidth = 6.0f;
    static constexpr float kSlack = 2.0f;

    ScoreGeometry(const ScoreLanes& lanes, float width, float height, unsigned int duration);

    float rollTop() const { return m_rollTop; }
    float rowHeight() const { return m_rowHeight; }
    // The top edge of a row (0 the bottom row).
    float rowTop(int row) const;
    // The x of a frame of the loop.
    float x(unsigned int frame) const;

    // The note's block, one rectangle or, for a note whose stop folded past
    // the loop's end, two; returns how many (0 for a note in no row).
    int blocks(const Note& note, ScoreRect out[2]) const;

    // The frame and the row under a point of the roll; nothing above it (the
    // label's strip) or outside the bar.
    struct Place {
        unsigned int frame = 0;
        int row = 0;
    };
    std::optional<Place> placeAt(float px, float py) const;
    // The index in the track's list of the note under the point, the last
    // drawn (the one on top) where several are; -1 for none.
    int noteAt(const Track& track, float px, float py) const;

private:
    const ScoreLanes& m_lanes;
    float m_width;
    float m_height;
    unsigned int m_duration;
    float m_rollTop;
    float m_rowHeight;
};
