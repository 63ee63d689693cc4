/*
 * Checks the point-in-triangle test and the two textured-quad helpers of XGfx. The triangle cases
 * only compare a returned bool. The drawing cases run against the recording GL: the fixture
 * empties the recorder, the test calls one helper, and the whole recorded list is compared with
 * the expected one. An extra, missing or reordered GL call therefore fails a test just as a wrong
 * argument does.
 */
#include "graphics/XGfx.h"
#include "tests/graphics/SceneCalls.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using scene::Calls;
using scene::e;

struct TriangleCase {
    const char* what;
    Vector3D p, a, b, c;
    bool inside;
};
// Names the case in the test list.
void PrintTo(const TriangleCase& c, std::ostream* out) { *out << c.what; }

class PointInTriangle : public testing::TestWithParam<TriangleCase> {};

TEST_P(PointInTriangle, IsTrueOnlyStrictlyInside) {
    const TriangleCase& t = GetParam();
    EXPECT_EQ(XGfx::isPointInTriangle2D(t.p, t.a, t.b, t.c), t.inside) << t.what;
}

// Corners of a right triangle whose hypotenuse is the line x + y = 1: (0.25, 0.25) sums to 0.5 and
// is inside, (0.5, 0.5) sums to 1 and lies on the edge.
const Vector3D o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0);

// Swapping ey and ex reverses the winding and must not change the answer. The collinear corners
// span no area, so no point can be strictly inside them, not even one of the corners.
INSTANTIATE_TEST_SUITE_P(
    XGfx, PointInTriangle,
    testing::Values(
        TriangleCase{"inside", {0.25f, 0.25f, 0}, o, ex, ey, true},
        TriangleCase{"on the hypotenuse", {0.5f, 0.5f, 0}, o, ex, ey, false},
        TriangleCase{"at a corner", {0, 0, 0}, o, ex, ey, false},
        TriangleCase{"on an edge", {0.5f, 0, 0}, o, ex, ey, false},
        TriangleCase{"outside beyond the hypotenuse", {1, 1, 0}, o, ex, ey, false},
        TriangleCase{"outside on the negative side", {-0.25f, 0.25f, 0}, o, ex, ey, false},
        TriangleCase{"inside, corners in the other order", {0.25f, 0.25f, 0}, o, ey, ex, true},
        TriangleCase{"inside a triangle lifted to z = 1",
                     {0.25f, 0.25f, 1},
                     {0, 0, 1},
                     {1, 0, 1},
                     {0, 1, 1},
                     true},
        TriangleCase{
            "collinear corners contain (1, 0, 0)", {1, 0, 0}, o, {1, 1, 0}, {2, 2, 0}, false},
        TriangleCase{
            "collinear corners contain (1, 1, 0)", {1, 1, 0}, o, {1, 1, 0}, {2, 2, 0}, false}));

class DrawingHelpers : public testing::Test {
protected:
    // The recorder is shared by the whole process, so calls left by an earlier test would
    // otherwise end up in this test's list.
    void SetUp() override { glrec::reset(); }
};

TEST_F(DrawingHelpers, DrawTextureOfNullIssuesNoCall) {
    XGfx::drawTexture(nullptr);
    EXPECT_TRUE(glrec::calls().empty());
}

// One texture size with the half extents hx and hy of the quad expected for it. The quad is
// centred on the origin, so its corners are at plus and minus these values.
struct TextureCase {
    const char* what;
    float width, height;
    float hx, hy;
};
// Names the case in the test list.
void PrintTo(const TextureCase& c, std::ostream* out) { *out << c.what; }

class DrawTexture : public DrawingHelpers, public testing::WithParamInterface<TextureCase> {};

TEST_P(DrawTexture, DrawsACentredSquareCorrectedForTheAspect) {
    const TextureCase& t = GetParam();
    // The 7 must come back in glBindTexture and the four floats in glColor4fv. The 10 is the
    // length of the quad's longer side: for 200 x 100 the half width is 5 and the half height 5 *
    // 100 / 200 = 2.5.
    const XTexture texture{7, 10, {0.1f, 0.2f, 0.3f, 0.4f}, t.width, t.height};
    XGfx::drawTexture(&texture);
    const Calls expected{
        {"glEnable", {e(GL_TEXTURE_2D)}},
        {"glEnable", {e(GL_BLEND)}},
        {"glBlendFunc", {e(GL_SRC_ALPHA), e(GL_ONE_MINUS_SRC_ALPHA)}},
        {"glColor4fv", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"glBindTexture", {e(GL_TEXTURE_2D), 7}},
        {"glBegin", {e(GL_QUADS)}},
        {"glNormal3f", {0, 0, 1}},
        {"glTexCoord2f", {0, 0}},
        {"glVertex3f", {-t.hx, -t.hy, 0}},
        {"glTexCoord2f", {1, 0}},
        {"glVertex3f", {t.hx, -t.hy, 0}},
        {"glTexCoord2f", {1, 1}},
        {"glVertex3f", {t.hx, t.hy, 0}},
        {"glTexCoord2f", {0, 1}},
        {"glVertex3f", {-t.hx, t.hy, 0}},
        {"glEnd", {}},
        {"glDisable", {e(GL_TEXTURE_2D)}},
        {"glDisable", {e(GL_BLEND)}},
    };
    EXPECT_EQ(glrec::calls(), expected) << t.what;
}

INSTANTIATE_TEST_SUITE_P(XGfx, DrawTexture,
                         testing::Values(TextureCase{"wide: the height shrinks", 200, 100, 5, 2.5f},
                                         TextureCase{"tall: the width shrinks", 50, 100, 2.5f, 5},
                                         TextureCase{"square", 64, 64, 5, 5}));

TEST_F(DrawingHelpers, DrawTextureUVIsOneQuadAtDepthZeroWithNoStateChange) {
    XGfx::drawTextureUV(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f);
    // The vertical texture coordinate runs against y: 0.2 goes with y = 4 and 0.4 with y = 2.
    // Enabling texturing and binding are left to the caller, so the list holds nothing outside
    // glBegin and glEnd.
    const Calls expected{
        {"glBegin", {e(GL_QUADS)}}, {"glTexCoord2f", {0.1f, 0.2f}},
        {"glVertex3f", {1, 4, 0}},  {"glTexCoord2f", {0.3f, 0.2f}},
        {"glVertex3f", {3, 4, 0}},  {"glTexCoord2f", {0.3f, 0.4f}},
        {"glVertex3f", {3, 2, 0}},  {"glTexCoord2f", {0.1f, 0.4f}},
        {"glVertex3f", {1, 2, 0}},  {"glEnd", {}},
    };
    EXPECT_EQ(glrec::calls(), expected);
}

} // namespace
