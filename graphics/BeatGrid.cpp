#include "graphics/BeatGrid.h"

#include <GL/gl.h>

#include <cmath>

namespace beatgrid {

namespace {

constexpr float kThinnestGridBar = 4.0f;

void line(float left, float right, float height) {
    glBegin(GL_QUADS);
    glVertex2f(left, 0.0f);
    glVertex2f(right, 0.0f);
    glVertex2f(right, height);
    glVertex2f(left, height);
    glEnd();
}

} // namespace

void draw(float w, float h, float duration, double beatFrames) {
    // Lines closer than two units apart would only grey the bar over, and a
    // bar thinner than a few units (hundreds of tracks) shows no grid.
    if (beatFrames <= 0.0 || h < kThinnestGridBar ||
        double(w) * beatFrames < 2.0 * double(duration)) {
        return;
    }
    const double beats = double(duration) / beatFrames;
    const bool wholeBars = std::abs(beats / 4.0 - std::round(beats / 4.0)) < 1e-3;
    GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_CURRENT_COLOR, current);
    for (unsigned int beat = 0; double(beat) < beats - 1e-3; ++beat) {
        const bool barLine = beat == 0 || (wholeBars && beat % 4 == 0);
        glColor4f(0.5f, 0.5f, 0.5f, current[3] * (barLine ? 0.45f : 0.15f));
        const auto x = static_cast<float>(double(w) * double(beat) * beatFrames / double(duration));
        line(x, x + 1.0f, h);
    }
    // Set back by hand: what is drawn next reads the colour it inherits.
    glColor4fv(current);
}

} // namespace beatgrid
