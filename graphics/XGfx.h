#pragma once

// The frame clock that paces every glide of the scene, and a few drawing
// helpers. Main thread only: the clock's three module variables are not
// synchronised.

#include "graphics/Vector3D.h"

// A square textured picture for XGfx::drawTexture.
struct XTexture {
    unsigned int texture; // OpenGL texture object name
    float size;           // edge of the square before the aspect correction
    float color[4];       // red, green, blue, alpha
    float width;          // the image's size; only width / height is used
    float height;
};

namespace XGfx {

// With true, the stored reading becomes the previous one and the time of day
// is read; with false nothing is read. Returns the stored reading in seconds.
double getCurrentTime(bool update);
// Seconds between the two stored readings times the factor; 0 while there is
// no previous reading (the first frame). Reads no clock itself.
float delta();
void setDeltaFactor(float factor);
// Forgets the previous reading, so delta() is 0 until the next reading.
void resetCurrentTime();

// Draws the texture as a square centred on the origin, corrected for the
// image's aspect; leaves texturing and blending off. Null draws nothing.
void drawTexture(const XTexture* texture);
// One textured quad at z = 0 over (x1, y1)-(x2, y2); changes no texture or
// blend state.
void drawTextureUV(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2);
// The same quad's four corners alone, for a batch inside glBegin(GL_QUADS).
void texturedCorners(float x1, float y1, float x2, float y2, float s1, float t1, float s2,
                     float t2);
// Whether p lies strictly inside the triangle a, b, c (barycentric test); a
// degenerate triangle contains no point.
bool isPointInTriangle2D(const Vector3D& p, const Vector3D& a, const Vector3D& b,
                         const Vector3D& c);

} // namespace XGfx
