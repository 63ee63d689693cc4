#pragma once

// A level meter as the performer reads it: a column that jumps up to each
// peak and falls back at a steady rate, a mark that holds the highest peak a
// moment before it falls too, and, for the output, the limiter's gain
// reduction hanging from the top. The scale is in decibels, kFloorDb at the
// bottom and full scale at the top. At rest (nothing heard for a while) it
// draws nothing at all. Main thread only.

class PeakMeter {
public:
    static constexpr float kFloorDb = -48.0f;
    // The column and the reduction fall by this much of the scale a second.
    static constexpr float kFallPerSecond = 0.6f;
    // Seconds the hold mark stays at a peak before it falls.
    static constexpr float kHoldSeconds = 0.8f;
    // The reduction's scale: this many decibels fill the column.
    static constexpr float kReductionRangeDb = 12.0f;

    // One frame of dt seconds: the highest sample heard since the last frame
    // (linear, 1 = full scale) and the limiter's deepest reduction (1 - gain).
    void show(float peak, float reduction, float dt);

    // Where the column, the hold mark and the reduction stand, 0 to 1 of the height.
    float level() const { return m_level; }
    float hold() const { return m_hold; }
    float reduction() const { return m_reduction; }
    // Nothing to draw and nothing falling.
    bool still() const { return m_level == 0.0f && m_hold == 0.0f && m_reduction == 0.0f; }

    // Draws the meter in the box, its bottom at top + height (the scene's y
    // grows downward), opaque whatever the colour current; draws nothing at rest.
    void render(float left, float top, float width, float height) const;

    // The place on the scale, 0 to 1, of a linear peak.
    static float scaled(float peak);

private:
    float m_level = 0.0f;
    float m_hold = 0.0f;
    float m_holdLeft = 0.0f; // seconds the mark still holds
    float m_reduction = 0.0f;
};
