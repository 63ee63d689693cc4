#pragma once

// The GL call sequences that the scene's drawing is made of, written out once
// so each test states the sequence it expects in the scene's own terms.

#include "tests/graphics/GlRecorder.h"

#include <GL/gl.h>

#include <vector>

namespace scene {

using glrec::Call;
using Calls = std::vector<Call>;

inline float e(GLenum value) {
    return static_cast<float>(value);
}

// The easing step, operation by operation, for the values a test expects.
inline float eased(float x, float y, float z, float dt) {
    return x + (z * (y - x)) * dt;
}

inline void append(Calls& to, const Calls& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Renderer::pushProperties with the node's current translation, scale and
// colour, the alpha being the inherited one times the node's.
inline Calls pushProperties(float x, float y, float z, float sx, float sy, float sz, float r,
                            float g, float b, float a) {
    return {{"glPushMatrix", {}},
            {"glPushAttrib", {e(GL_CURRENT_BIT)}},
            {"glTranslatef", {x, y, z}},
            {"glScalef", {sx, sy, sz}},
            {"glGetFloatv", {e(GL_CURRENT_COLOR)}},
            {"glColor4f", {r, g, b, a}}};
}

// pushProperties of a node at the origin, unscaled, in the colour r, g, b.
inline Calls pushProperties(float r, float g, float b, float a) {
    return pushProperties(0, 0, 0, 1, 1, 1, r, g, b, a);
}

// Renderer::popProperties, which also puts back by hand the colour that
// pushProperties found current (the driver's glPopAttrib may not).
inline Calls popProperties(const glrec::Color& inherited) {
    return {{"glPopAttrib", {}},
            {"glColor4f", {inherited[0], inherited[1], inherited[2], inherited[3]}},
            {"glPopMatrix", {}}};
}

// One GL_QUADS rectangle from x = left to x = right, y = 0 to y = height,
// with its corners in drawing order.
inline Calls quad(float left, float right, float height) {
    return {{"glBegin", {e(GL_QUADS)}},     {"glVertex2f", {left, 0}},
            {"glVertex2f", {right, 0}},     {"glVertex2f", {right, height}},
            {"glVertex2f", {left, height}}, {"glEnd", {}}};
}

// TrackRenderer::renderSelf up to its first note: the sample scale and the
// read of the node's colour.
inline Calls notesBegin(float xScale) {
    return {{"glPushMatrix", {}},
            {"glScalef", {xScale, 1, 1}},
            {"glPushAttrib", {e(GL_CURRENT_BIT)}},
            {"glGetFloatv", {e(GL_CURRENT_COLOR)}}};
}

inline Calls notesEnd() {
    return {{"glPopAttrib", {}}, {"glPopMatrix", {}}};
}

// The red playhead line with its left edge at px.
inline Calls playhead(float px, float height) {
    Calls calls{{"glPushAttrib", {e(GL_CURRENT_BIT)}}, {"glColor3f", {1, 0, 0}}};
    append(calls, quad(px, px + 4.0f, height));
    calls.push_back({"glPopAttrib", {}});
    return calls;
}

} // namespace scene
