/*
 * Turns linear peaks and gain reductions into heights from 0 to 1 that jump up at once and sink
 * with time, and draws them as plain quads. show() makes every change, once a frame, and render()
 * only reads the result. The column and the reduction sink by the same step.
 */
#include "graphics/PeakMeter.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

void box(float left, float top, float right, float bottom) {
    glBegin(GL_QUADS);
    glVertex2f(left, top);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
    glEnd();
}

// Falls by `step`, landing on 0 rather than below it.
float fallen(float value, float step) {
    return std::max(0.0f, value - step);
}

} // namespace

// The negated test sends NaN to 0 along with silence, which has no logarithm. A peak of 0.5 is
// about -6 dB, so it stands at (-6 + 48) / 48, about 0.87.
float PeakMeter::scaled(float peak) {
    if (!(peak > 0.0f)) {
        return 0.0f;
    }
    const float db = 20.0f * std::log10(peak);
    return std::clamp((db - kFloorDb) / -kFloorDb, 0.0f, 1.0f);
}

void PeakMeter::show(float peak, float reduction, float dt) {
    const float step = kFallPerSecond * std::max(0.0f, dt);
    m_level = std::max(fallen(m_level, step), scaled(peak));
    // Equality counts too, so a steady level keeps renewing the hold time.
    if (m_level >= m_hold) {
        m_hold = m_level;
        m_holdLeft = kHoldSeconds;
    } else if (m_holdLeft > 0.0f) {
        m_holdLeft = std::max(0.0f, m_holdLeft - dt);
    } else {
        // The column's height is the floor, so the mark never sinks below it.
        m_hold = std::max(m_level, fallen(m_hold, step));
    }
    const float gain = 1.0f - std::clamp(reduction, 0.0f, 1.0f);
    // A gain of 0 has no logarithm and takes the whole range; a reduction of 0.5 is about 6 dB,
    // half the column.
    const float reductionDb = gain > 0.0f ? -20.0f * std::log10(gain) : kReductionRangeDb;
    m_reduction = std::max(fallen(m_reduction, step),
                           std::clamp(reductionDb / kReductionRangeDb, 0.0f, 1.0f));
}

void PeakMeter::render(float left, float top, float width, float height) const {
    if (still()) {
        return;
    }
    const float right = left + width;
    const float bottom = top + height;
    glPushAttrib(GL_CURRENT_BIT);
    if (m_level > 0.0f) {
        // Green, a deep red at full scale and over.
        if (m_level >= 1.0f) {
            glColor3f(0.65f, 0.1f, 0.1f); // darker than the playhead's red
        } else {
            glColor3f(0.15f, 0.65f, 0.25f);
        }
        box(left, bottom - m_level * height, right, bottom);
    }
    if (m_hold > 0.0f) {
        const float y = bottom - m_hold * height;
        glColor3f(0.05f, 0.35f, 0.1f);
        // Two units high, cut at the box's edges: at full scale only the lower unit shows.
        box(left, std::max(top, y - 1.0f), right, std::min(bottom, y + 1.0f));
    }
    if (m_reduction > 0.0f) {
        glColor3f(0.95f, 0.5f, 0.0f);
        box(left, top, right, top + m_reduction * height);
    }
    glPopAttrib();
}
