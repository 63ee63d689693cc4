/*
 * Turns two stored time-of-day readings into the animation's time step, and holds immediate-mode
 * OpenGL helpers and a point-in-triangle test. getCurrentTime(true) shifts the readings, and
 * delta() then gives the same answer until the next shift, reset or change of factor. The drawing
 * functions need a current context; drawTexture sets its own colour and blending, while the two UV
 * helpers use the caller's.
 */
#include "graphics/XGfx.h"

#include <GL/gl.h>
#include <sys/time.h>

namespace {

// The module's state for the whole run. A previous reading of all zeros
// means there is none yet.
timeval ourCurrTime{0, 0};
timeval ourPrevTime{0, 0};
float ourDeltaFactor = 1.0f;

// Double matters here: at about 1.7 billion seconds since the epoch neighbouring floats lie 128
// apart, so delta() subtracts first and narrows afterwards.
double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1000000.0;
}

} // namespace

namespace XGfx {

double getCurrentTime(bool update) {
    if (update) {
        ourPrevTime = ourCurrTime;
        gettimeofday(&ourCurrTime, nullptr);
    }
    return seconds(ourCurrTime);
}

float delta() {
    const double previous = seconds(ourPrevTime);
    const double current = seconds(ourCurrTime);
    const float elapsed = previous == 0.0 ? 0.0f : static_cast<float>(current - previous);
    return ourDeltaFactor * elapsed;
}

void setDeltaFactor(float factor) {
    ourDeltaFactor = factor;
}

// ourCurrTime stays, so the next reading moves it into ourPrevTime: a reading at 100 s, a reset
// and a reading at 107 s give 7 s at factor 1.
void resetCurrentTime() {
    ourPrevTime.tv_sec = 0;
    ourPrevTime.tv_usec = 0;
}

void drawTexture(const XTexture* texture) {
    if (texture == nullptr) {
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4fv(texture->color);
    glBindTexture(GL_TEXTURE_2D, texture->texture);

    // The longer side keeps the full size: a 200 x 100 image at size 10 has ratio 2, so hx is 5
    // and hy 2.5.
    const float half = texture->size / 2.0f;
    const float ratio = texture->width / texture->height;
    float hx = half;
    float hy = half;
    if (ratio < 1.0f) {
        hx = half * ratio;
    } else {
        hy = half / ratio;
    }

    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-hx, -hy, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(hx, -hy, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(hx, hy, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-hx, hy, 0.0f);
    glEnd();

    // Blending is left off whatever it was before, as the original did.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void drawTextureUV(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2) {
    glBegin(GL_QUADS);
    texturedCorners(x1, y1, x2, y2, s1, t1, s2, t2);
    glEnd();
}

void texturedCorners(float x1, float y1, float x2, float y2, float s1, float t1, float s2,
                     float t2) {
    // t1 goes with y2 and t2 with y1.
    glTexCoord2f(s1, t1);
    glVertex3f(x1, y2, 0.0f);
    glTexCoord2f(s2, t1);
    glVertex3f(x2, y2, 0.0f);
    glTexCoord2f(s2, t2);
    glVertex3f(x2, y1, 0.0f);
    glTexCoord2f(s1, t2);
    glVertex3f(x1, y1, 0.0f);
}

bool isPointInTriangle2D(const Vector3D& p, const Vector3D& a, const Vector3D& b,
                         const Vector3D& c) {
    const Vector3D e0 = c - a;
    const Vector3D e1 = b - a;
    const Vector3D q = p - a;
    const float d00 = e0 * e0;
    const float d01 = e0 * e1;
    const float d02 = e0 * q;
    const float d11 = e1 * e1;
    const float d12 = e1 * q;
    // A degenerate triangle makes inv infinite and u, v not numbers, so every
    // comparison below fails and no point is inside.
    const float inv = 1.0f / (d00 * d11 - d01 * d01);
    const float u = (d11 * d02 - d01 * d12) * inv;
    const float v = (d00 * d12 - d01 * d02) * inv;
    // With a (0, 0), b (1, 0) and c (0, 1), the point (0.25, 0.25) gives u = v = 0.25 and is
    // inside; (0.5, 0.5) sums to 1 and is out.
    return u > 0.0f && v > 0.0f && u + v < 1.0f;
}

} // namespace XGfx
