/*
 * Checks the GL state and matrices that SceneSetup sets, and the state in which TrackBar::make
 * hands over a new bar. The first two groups share a fixture that empties the recorder, make one
 * call and compare the whole recorded list, so order and number of calls count as well as
 * arguments. The bar test empties the recorder by hand after building the bar, so that only the
 * drawing is looked at.
 */
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"
#include "tests/graphics/SceneCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using scene::Calls;
using scene::e;

class SceneSetupCalls : public testing::Test {
protected:
    void SetUp() override { glrec::reset(); }
};

TEST_F(SceneSetupCalls, PrepareSetsDepthShadingBlendingAndTheGreyClearColourInOrder) {
    SceneSetup::prepareOpenGL();
    const Calls expected = {{"glEnable", {e(GL_DEPTH_TEST)}},
                            {"glDepthFunc", {e(GL_LEQUAL)}},
                            {"glShadeModel", {e(GL_SMOOTH)}},
                            {"glEnable", {e(GL_BLEND)}},
                            {"glBlendFunc", {e(GL_SRC_ALPHA), e(GL_ONE_MINUS_SRC_ALPHA)}},
                            {"glBlendEquation", {e(GL_FUNC_ADD)}},
                            {"glClearColor", {0.95f, 0.95f, 0.95f, 1.0f}}};
    EXPECT_EQ(glrec::calls(), expected);
}

// The size is in logical units and the ratio gives device pixels per unit. Expected viewport sizes
// are floats because the recorder keeps all arguments as floats.
struct MatricesCase {
    double width, height, ratio;
    float viewportWidth, viewportHeight; // device pixels, truncated
};

// GoogleTest finds this overload by argument type and uses it to describe a failing case, instead
// of dumping the struct's bytes.
void PrintTo(const MatricesCase& c, std::ostream* os) {
    *os << c.width << " x " << c.height << " at " << c.ratio;
}

// The fixture derives from plain testing::Test, so the parameter is mixed in through
// WithParamInterface, and the inherited SetUp still clears the recorder before each case.
class SceneMatrices : public SceneSetupCalls, public testing::WithParamInterface<MatricesCase> {};

// The viewport counts device pixels, the projection logical units with y
// growing downward from the top edge.
TEST_P(SceneMatrices, ViewportInDevicePixelsProjectionInUnitsTopDown) {
    const MatricesCase c = GetParam();
    SceneSetup::updateMatrices(c.width, c.height, c.ratio);
    // At 801 x 401 and ratio 1.5 the products are 1201.5 and 601.5, which become 1201 and 601,
    // while the projection keeps 801 and 401.
    const Calls expected = {{"glViewport", {0, 0, c.viewportWidth, c.viewportHeight}},
                            {"glMatrixMode", {e(GL_PROJECTION)}},
                            {"glLoadIdentity", {}},
                            {"gluOrtho2D", {0, float(c.width), float(c.height), 0}},
                            {"glMatrixMode", {e(GL_MODELVIEW)}},
                            {"glLoadIdentity", {}}};
    EXPECT_EQ(glrec::calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SceneMatrices,
                         testing::Values(MatricesCase{800, 600, 1.0, 800, 600},
                                         MatricesCase{800, 600, 2.0, 1600, 1200},
                                         MatricesCase{801, 401, 1.5, 1201, 601}));

// Colour and alpha glide at rate 5 from white, so one second of a step leaves
// 1 + 5 * (goal - 1); width and height glide at rate 1 and land.
TEST(TrackBarRecipe, ANewBarLandsItsSizeAndStartsThreeHeightsAboveTheTop) {
    Track track(176400, 0);
    track.select();
    // The track is declared first, so it outlives the bar that was made from its address.
    std::unique_ptr<TrackRenderer> bar(TrackBar::make(&track, 640.0f, 50.0f));
    EXPECT_EQ(bar->yPosition(), -50.0f) << "the goal the caller replaces";
    EXPECT_EQ(bar->rColor(), 0.5f);
    EXPECT_EQ(bar->alpha(), 0.4f) << "the unselected alpha";

    glrec::reset();
    bar->render();
    const Calls& calls = glrec::calls();
    // Stops the test before index 5 is read from a list that is too short.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[2], (glrec::Call{"glTranslatef", {0, -150.0f, 0}})) << "0 + 3 * (-50 - 0)";
    // Red, green, blue and alpha come to -3, -2, -1 and 0.5, as rate 5 overshoots in a one-second
    // step. They derive from the selected goals 0.2, 0.4, 0.6 and 0.9, although the getters above
    // already give the unselected ones: make changes the goals after its step.
    EXPECT_EQ(calls[5], (glrec::Call{"glColor4f",
                                     {1 + 5 * (0.2f - 1), 1 + 5 * (0.4f - 1), 1 + 5 * (0.6f - 1),
                                      1 + 5 * (0.9f - 1)}}))
        << "the selected colour, a second of the way from white";
    EXPECT_EQ(calls.back().name, "glPopMatrix");
    // The playhead line at sample 0 spans the landed height.
    const Calls line = scene::playhead(0, 50.0f);
    // Looks for the playhead's calls as one unbroken run anywhere in the drawing, so the calls
    // around it are free to change.
    EXPECT_NE(std::search(calls.begin(), calls.end(), line.begin(), line.end()), calls.end());
}

} // namespace
