/*
 * Checks what a TrackRenderer draws: glrec records the GL calls, and the tests compare them with
 * lists built from the scene helpers. Typically a test makes a Track, sets the bar's width, height
 * and colour, and steps it with interpolate, because these values reach the drawing only through a
 * step. It then calls renderSelf for the bar alone, or render for its properties and children as
 * well. The recorder is shared by the tests and keeps adding calls, so it is reset before the
 * drawing that counts. Further tests read goals and current values through a subclass, or cover
 * the optional band, label, columns and beat grid.
 */
#include "graphics/Renderer.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"
#include "tests/graphics/SceneCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using glrec::Color;
using scene::append;
using scene::Calls;
using scene::eased;
using scene::notesBegin;
using scene::notesEnd;
using scene::playhead;
using scene::popProperties;
using scene::pushProperties;
using scene::quad;

constexpr unsigned int kLoop = 176400;

// Shows the animated colour's goals and current values, which the node keeps
// apart from the colour its getters return.
class OpenTrackRenderer : public TrackRenderer {
public:
    using TrackRenderer::TrackRenderer;
    // Each animated value is a vector whose y is the goal, x the value reached so far and z the
    // rate. The colour methods here pick one of these for red, green, blue and alpha, in that
    // order.
    std::array<float, 4> animatedGoal() const {
        return {m_rColor.y, m_gColor.y, m_bColor.y, m_alpha.y};
    }
    std::array<float, 4> animatedCurrent() const {
        return {m_rColor.x, m_gColor.x, m_bColor.x, m_alpha.x};
    }
    std::array<float, 4> colorRates() const {
        return {m_rColor.z, m_gColor.z, m_bColor.z, m_alpha.z};
    }
    std::array<float, 3> positionRates() const {
        return {m_xPosition.z, m_yPosition.z, m_zPosition.z};
    }
};

class TrackDrawing : public testing::Test {
protected:
    void SetUp() override { glrec::reset(); }
    // Both stacks have to be back at zero after each test, so a push without its pop fails even
    // where a test compares no call list.
    void TearDown() override {
        EXPECT_EQ(glrec::matrixDepth(), 0);
        EXPECT_EQ(glrec::attribDepth(), 0);
    }

    // A white bar 800 wide and 100 high, settled: rate 1 for 1 s lands the
    // width and the height, and white is already the colour's goal.
    static void settle(TrackRenderer& bar) {
        bar.setWidth(800);
        bar.setHeight(100);
        // A step moves a value by goal minus current, times rate, times seconds. One second at
        // rate 1 therefore lands exactly, while the colour's rate of 5 overshoots a goal that
        // differs from the current value.
        bar.interpolate(1.0f);
    }

    // One frame of the track's bar drawn in columns, 10 units wide and 20 high.
    static Calls columnsFrame(Track& track) {
        TrackRenderer bar(&track);
        bar.setDrawing(TrackRenderer::Drawing::Columns);
        bar.setWidth(10);
        bar.setHeight(20);
        bar.interpolate(1.0f);
        // Empties the record, so the list holds renderSelf's calls alone. It is copied out before
        // bar is destroyed, so nothing recorded during the destruction gets in.
        glrec::reset();
        bar.renderSelf();
        return glrec::calls();
    }
};

// With no setter and no step the bar is 1 wide and 1 high, so the notes' x scale is 1/176400 and
// the playhead is one unit high at x 0.
TEST_F(TrackDrawing, AFreshBarMapsTheLoopOntoOneUnit) {
    Track track(kLoop, 0);
    TrackRenderer bar(&track);
    bar.renderSelf();
    Calls expected = notesBegin(1.0f / static_cast<float>(kLoop));
    append(expected, notesEnd());
    append(expected, playhead(0, 1));
    EXPECT_EQ(glrec::calls(), expected);
}

struct PlayheadCase {
    float width;
    unsigned int duration;
    unsigned int playhead;
    // Expected left edge: width times playhead over duration, so 800 * 88200 / 176400 gives 400.
    float left;
};
// Names the case in the test list.
void PrintTo(const PlayheadCase& c, std::ostream* out) {
    *out << "width " << c.width << ", loop " << c.duration << ", playhead " << c.playhead;
}

class PlayheadLine : public TrackDrawing, public testing::WithParamInterface<PlayheadCase> {};

TEST_P(PlayheadLine, IsAnOpaqueRedLineFourUnitsWideAtTheProportionalPosition) {
    const PlayheadCase& c = GetParam();
    Track track(c.duration, 0);
    track.setNextSample(c.playhead);
    TrackRenderer bar(&track);
    bar.setWidth(c.width);
    bar.setHeight(100);
    bar.interpolate(1.0f);
    bar.renderSelf();

    // A track with no notes draws only the line.
    Calls expected = notesBegin(c.width / static_cast<float>(c.duration));
    append(expected, notesEnd());
    append(expected, playhead(c.left, 100));
    EXPECT_EQ(glrec::calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrackRenderer, PlayheadLine,
    testing::Values(PlayheadCase{800, kLoop, 0, 0}, PlayheadCase{800, kLoop, 88200, 400},
                    PlayheadCase{800, kLoop, kLoop - 1, 800.0f * (kLoop - 1) / kLoop},
                    PlayheadCase{1000, 1000, 250, 250}));

TEST_F(TrackDrawing, ThePlayheadIsRedWhateverTheNodesColourAndAlpha) {
    Track track(kLoop, 0);
    track.setNextSample(88200);
    TrackRenderer bar(&track);
    bar.setColor(0, 0, 1);
    bar.setAlpha(0.1f);
    settle(bar);
    // The one-second step in settle throws red from 1 to -4 on its way to 0. Each step of 0.1 then
    // halves what is left, so ten of them bring colour and alpha to within about 0.004 of their
    // goals, far from the playhead's red.
    for (int i = 0; i < 10; ++i) {
        bar.interpolate(0.1f);
    }
    bar.render();
    const Calls& calls = glrec::calls();
    ASSERT_GE(calls.size(), 12u);
    // render ends with the three calls that pop the node's properties, and the nine before them
    // are the playhead's, which come after the notes.
    const Calls line(calls.end() - 12, calls.end() - 3);
    EXPECT_EQ(line, playhead(400, 100));
}

struct FadeCase {
    const char* what;
    unsigned int playhead;
    // One minus the samples since the note's start over 30000, but not below 0.1: with the note at
    // 1000, a playhead at 16000 gives 1 - 15000 / 30000 = 0.5, and from 28000 on the floor holds.
    float fade;
};
// Names the case in the test list.
void PrintTo(const FadeCase& c, std::ostream* out) {
    *out << c.what;
}

class NoteFade : public TrackDrawing, public testing::WithParamInterface<FadeCase> {};

// One note from 1000 to 2000 under an inherited alpha of 0.5.
TEST_P(NoteFade, TheNotesAlphaIsTheInheritedAlphaTimesItsFade) {
    const FadeCase& c = GetParam();
    Track track(kLoop, 0);
    track.addNote(1000, 2000, 440.0, 1.0);
    track.setNextSample(c.playhead);
    TrackRenderer bar(&track);
    settle(bar);
    // renderSelf is called without render, so the alpha the notes inherit is that of the current
    // GL colour, set here, and not the node's. A playhead at 16000 makes it 0.5 * 0.5 = 0.25.
    glrec::setCurrentColor({1, 1, 1, 0.5f});
    bar.renderSelf();

    const float xScale = 800.0f / static_cast<float>(kLoop);
    Calls expected = notesBegin(xScale);
    expected.push_back({"glColor4f", {1, 1, 1, 0.5f * c.fade}});
    append(expected, quad(1000, 2000, 100));
    append(expected, notesEnd());
    append(expected, playhead((800.0f * static_cast<float>(c.playhead)) / kLoop, 100));
    EXPECT_EQ(glrec::calls(), expected) << c.what;
}

// A playhead before the note's start does not count as a small negative distance, which would give
// more than full strength. It counts as a long way past the start, so 999 and 0 both end on the
// floor.
INSTANTIATE_TEST_SUITE_P(
    TrackRenderer, NoteFade,
    testing::Values(FadeCase{"the playhead on the start: full strength", 1000, 1.0f},
                    FadeCase{"one sample on", 1001, static_cast<float>(1.0 + 1.0 / -30000.0)},
                    FadeCase{"15000 samples on: half", 16000, 0.5f},
                    FadeCase{"27000 samples on: the floor", 28000, 0.1f},
                    FadeCase{"30000 samples on: still the floor", 31000, 0.1f},
                    FadeCase{"one sample before the start: wrapped, the floor", 999, 0.1f},
                    FadeCase{"at the loop's start, the note ahead: the floor", 0, 0.1f}));

TEST_F(TrackDrawing, EachNoteIsAnOwnRectangleInItsOwnFadeAndTheNodesColour) {
    Track track(kLoop, 0);
    track.addNote(1000, 2000, 440.0, 1.0);
    track.addNote(31000, 32000, 440.0, 1.0);
    // The first note started 30000 samples ago and is at the floor of 0.1; the second starts here
    // and has full strength. The inherited alpha is 1, so these are the alphas in the list.
    track.setNextSample(31000);
    OpenTrackRenderer bar(&track);
    bar.setColor(0.5f, 0.25f, 0.125f);
    settle(bar);
    // Read as they stand, since settle has thrown the colour past its goal: red goes from 1 to 1 +
    // (0.5 - 1) * 5 = -1.5, and the call carries that value unclamped.
    const auto current = bar.animatedCurrent();
    bar.renderSelf();

    Calls expected = notesBegin(800.0f / static_cast<float>(kLoop));
    expected.push_back({"glColor4f", {current[0], current[1], current[2], 0.1f}});
    append(expected, quad(1000, 2000, 100));
    expected.push_back({"glColor4f", {current[0], current[1], current[2], 1}});
    append(expected, quad(31000, 32000, 100));
    append(expected, notesEnd());
    append(expected, playhead((800.0f * 31000.0f) / kLoop, 100));
    EXPECT_EQ(glrec::calls(), expected);
    EXPECT_EQ(current[1], eased(1, 0.25f, 5, 1)) << "the drawn colour is the current one";
}

TEST_F(TrackDrawing, ANoteFoldedPastTheLoopsEndIsDrawnAsTwoRectangles) {
    Track track(1000, 0);
    track.addNote(900, 1100, 440.0, 1.0); // the stop folds to 100
    // The fold is the track's work, 1100 - 1000 = 100, and is asserted first because the two
    // rectangles below follow only from a stop that lies before its start.
    ASSERT_EQ(track.noteAt(0)->stopTime(), 100u);
    track.setNextSample(900);
    TrackRenderer bar(&track);
    settle(bar);
    bar.renderSelf();

    Calls expected = notesBegin(800.0f / 1000.0f);
    expected.push_back({"glColor4f", {1, 1, 1, 1}});
    append(expected, quad(900, 1000, 100)); // from the start to the end of the bar
    append(expected, quad(0, 100, 100));    // and on from the start of the bar
    append(expected, notesEnd());
    append(expected, playhead(720, 100));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(TrackDrawing, ANoteWhoseStopEqualsItsStartIsOneEmptyRectangle) {
    Track track(1000, 0);
    track.addNote(500, 1500, 440.0, 1.0); // both fold to 500
    TrackRenderer bar(&track);
    settle(bar);
    bar.renderSelf();

    Calls expected = notesBegin(800.0f / 1000.0f);
    expected.push_back({"glColor4f", {1, 1, 1, 0.1f}});
    // A stop equal to the start does not count as folded. Were it taken that way, this note would
    // fill the whole bar with 500 to 1000 and 0 to 500; instead it has no width.
    append(expected, quad(500, 500, 100));
    append(expected, notesEnd());
    append(expected, playhead(0, 100));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(TrackDrawing, ATrackOfDurationZeroDrawsNothing) {
    Track track(0, 0);
    track.addNote(10, 20, 440.0, 1.0);
    // The notes' x scale divides the width by the duration, so with a duration of zero there is
    // none, and neither the note nor the playhead is drawn.
    TrackRenderer bar(&track);
    settle(bar);
    bar.renderSelf();
    EXPECT_TRUE(glrec::calls().empty());

    bar.render(); // only the node's own properties
    Calls expected = pushProperties(1, 1, 1, 1);
    append(expected, popProperties({1, 1, 1, 1}));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(TrackDrawing, RenderDrawsTheBarInsideItsOwnPropertiesAndThenItsChildren) {
    Track track(kLoop, 0);
    TrackRenderer bar(&track);
    bar.addChild(new Renderer);
    settle(bar);
    bar.render();
    // The child's push and pop sit between the playhead and the bar's own pop, so a child is drawn
    // after the bar and inside its transform and colour.
    Calls expected = pushProperties(1, 1, 1, 1);
    append(expected, notesBegin(800.0f / static_cast<float>(kLoop)));
    append(expected, notesEnd());
    append(expected, playhead(0, 100));
    append(expected, pushProperties(1, 1, 1, 1));
    append(expected, popProperties({1, 1, 1, 1}));
    append(expected, popProperties({1, 1, 1, 1}));
    EXPECT_EQ(glrec::calls(), expected);
}

// The view's set-up of a new bar: selected colour 0.2, 0.4, 0.6 at
// 0.9, unselected 0.5 grey at 0.4.
class TrackColour : public testing::Test {
protected:
    void SetUp() override {
        glrec::reset();
        track.addNote(1000, 2000, 440.0, 1.0);
        // On the note's start, so its fade is 1 and the note's alpha is the bar's own current
        // alpha.
        track.setNextSample(1000);
        track.select();
        bar.setPosition(0, -100, 0);
        bar.setWidth(800);
        bar.setHeight(100);
        bar.setColor(0.5f, 0.5f, 0.5f);
        bar.setAlpha(0.4f);
        bar.setSelectedColor(0.2f, 0.4f, 0.6f);
        bar.setSelectedAlpha(0.9f);
    }

    // The note's colour call when the bar is drawn under an opaque parent:
    // after the bar's own six property calls and the four that open the notes.
    glrec::Call noteColour() {
        glrec::reset();
        bar.render();
        return glrec::calls().at(10);
    }

    // Declared before bar, which keeps a pointer to it, so it is made first and destroyed last.
    Track track{kLoop, 0};
    OpenTrackRenderer bar{&track};
};

TEST_F(TrackColour, ColourAndAlphaGlideAtRateFiveAndPositionsAtRateThree) {
    EXPECT_EQ(bar.colorRates(), (std::array<float, 4>{5, 5, 5, 5}));
    EXPECT_EQ(bar.positionRates(), (std::array<float, 3>{3, 3, 3}));
}

TEST_F(TrackColour, WhileSelectedTheGoalsAreTheSelectedColour) {
    // Selection is looked at during a step: interpolate picks the goals and then moves towards
    // them.
    bar.interpolate(1.0f);
    EXPECT_EQ(bar.animatedGoal(), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.9f}));
    // The view's one-second first step throws rate-5 values past their goals.
    const std::array<float, 4> thrown{eased(1, 0.2f, 5, 1), eased(1, 0.4f, 5, 1),
                                      eased(1, 0.6f, 5, 1), eased(1, 0.9f, 5, 1)};
    EXPECT_EQ(bar.animatedCurrent(), thrown);
    // 1 + (0.2 - 1) * 5 = -3 and 1 + (0.9 - 1) * 5 = 0.5, so the values drawn in this first frame
    // lie beyond the goals.
    EXPECT_FLOAT_EQ(thrown[0], -3.0f);
    EXPECT_FLOAT_EQ(thrown[3], 0.5f);
    // The getter gives the goal of -100 although the step has carried the drawn position to -300.
    EXPECT_EQ(bar.yPosition(), -100.0f);
    EXPECT_EQ(noteColour(),
              (glrec::Call{"glColor4f", {thrown[0], thrown[1], thrown[2], thrown[3]}}));
}

TEST_F(TrackColour, WhileNotSelectedTheGoalsAreTheUnselectedColour) {
    track.deselect();
    bar.interpolate(0.0f); // picks the goals without moving anything
    EXPECT_EQ(bar.animatedGoal(), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.4f}));
    EXPECT_EQ(bar.animatedCurrent(), (std::array<float, 4>{1, 1, 1, 1}));
    bar.interpolate(0.2f);
    EXPECT_EQ(bar.animatedCurrent()[3], eased(1, 0.4f, 5, 0.2f));
}

TEST_F(TrackColour, GettersReturnTheUnselectedColourEvenWhileSelected) {
    // The getters answer with what setColor and setAlpha stored, so a caller that reads the colour
    // and writes it back does not turn the selected colour into the unselected one.
    bar.interpolate(1.0f);
    EXPECT_EQ(bar.rColor(), 0.5f);
    EXPECT_EQ(bar.gColor(), 0.5f);
    EXPECT_EQ(bar.bColor(), 0.5f);
    EXPECT_EQ(bar.alpha(), 0.4f);
    Renderer& node = bar; // through the base as the view holds it
    EXPECT_EQ(node.rColor(), 0.5f);
    EXPECT_EQ(node.alpha(), 0.4f);
}

TEST_F(TrackColour, OnceSettledASelectedBarsNotesReachAtMostItsSelectedAlpha) {
    // Ten seconds in frames of 1/60 s: each closes 5/60, a twelfth, of the remaining distance
    // without overshoot, and 600 of them leave far less than the tolerance.
    for (int i = 0; i < 600; ++i) {
        bar.interpolate(1.0f / 60.0f);
    }
    const glrec::Call colour = noteColour();
    EXPECT_NEAR(colour.args[0], 0.2f, 1e-4f);
    EXPECT_NEAR(colour.args[1], 0.4f, 1e-4f);
    EXPECT_NEAR(colour.args[2], 0.6f, 1e-4f);
    EXPECT_NEAR(colour.args[3], 0.9f, 1e-4f);

    track.deselect();
    for (int i = 0; i < 600; ++i) {
        bar.interpolate(1.0f / 60.0f);
    }
    EXPECT_NEAR(noteColour().args[3], 0.4f, 1e-4f);
}

TEST_F(TrackColour, SetColorShowsOnlyAfterTheNextStepAndNotWhileSelected) {
    track.deselect();
    bar.interpolate(0.2f);
    const glrec::Call before = noteColour();
    // setColor only stores the unselected colour. The goals are picked anew in interpolate, so
    // drawing again before a step repeats the same call, and a step while selected picks the
    // selected colour; the stored black turns up as the goal after the deselect.
    bar.setColor(0, 0, 0);
    EXPECT_EQ(noteColour(), before) << "no change before the next interpolate";
    EXPECT_EQ(bar.animatedGoal()[0], 0.5f);

    track.select();
    bar.interpolate(0.0f);
    EXPECT_EQ(bar.animatedGoal()[0], 0.2f) << "while selected the new colour has no effect";

    track.deselect();
    bar.interpolate(0.0f);
    EXPECT_EQ(bar.animatedGoal()[0], 0.0f);
}

TEST_F(TrackColour, TheFirstSetUpStepLandsWidthAndHeightAndThrowsThePosition) {
    // Width and height run at rate 1 and arrive; the position runs at rate 3 and goes from 0 to
    // -300 for a goal of -100.
    bar.interpolate(1.0f);
    bar.renderSelf();
    const Calls& calls = glrec::calls();
    EXPECT_EQ(calls[1], (glrec::Call{"glScalef", {800.0f / kLoop, 1, 1}}));
    // The notes open with four calls and a colour, so index 5 starts the quad and 8 is its third
    // corner, at the stop and the full height.
    EXPECT_EQ(calls[5], (glrec::Call{"glBegin", {scene::e(GL_QUADS)}}));
    EXPECT_EQ(calls[8], (glrec::Call{"glVertex2f", {2000, 100}}));
    glrec::reset();
    bar.render();
    EXPECT_EQ(glrec::calls()[2], (glrec::Call{"glTranslatef", {0, -300, 0}}));
}

TEST(TrackRendererNode, IsFoundAmongTheRootsChildrenByItsTypeAndTrack) {
    Track first(kLoop, 0);
    Track second(kLoop, 1);
    Renderer root;
    root.addChild(new Renderer);
    root.addChild(new TrackRenderer(&first));
    root.addChild(new TrackRenderer(&second));
    EXPECT_EQ(dynamic_cast<TrackRenderer*>(root.childAt(0)), nullptr);
    auto* found = dynamic_cast<TrackRenderer*>(root.childAt(2));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->track(), &second);
    // Deleting a TrackRenderer through a Renderer pointer, as the next test does, is undefined
    // without this.
    static_assert(std::has_virtual_destructor_v<Renderer>);
}

TEST(TrackRendererNode, DestroyingItThroughARendererPointerLeavesTheTrackAlone) {
    Track track(kLoop, 0);
    track.addNote(1, 2, 440.0, 1.0);
    std::unique_ptr<Renderer> node(new TrackRenderer(&track));
    node.reset(); // the sanitizer build checks that nothing of the node is left
    EXPECT_EQ(track.numNotes(), 1u);
    EXPECT_EQ(track.noteAt(0)->startTime(), 1u);
}

TEST(TrackRendererNode, SteppingAlsoStepsItsChildren) {
    Track track(kLoop, 0);
    TrackRenderer bar(&track);
    auto* child = new Renderer;
    bar.addChild(child);
    child->setPosition(0, 10, 0);
    // Only the bar is stepped. The child's y goes from 0 by 10 * 3 * 0.1 to 3, and index 2 of its
    // property calls is the translation.
    bar.interpolate(0.1f);
    glrec::reset();
    child->render();
    EXPECT_EQ(glrec::calls()[2], (glrec::Call{"glTranslatef", {0, eased(0, 10, 3, 0.1f), 0}}));
}

// The band and the label are drawn only where a bar was asked for them: the
// calls of a bar without them are the ones above.
TEST_F(TrackDrawing, TheBandIsDrawnBehindTheNotesOfTheSelectedBarOnly) {
    Track track(kLoop, 0);
    track.select();
    TrackRenderer bar(&track);
    bar.setBandAlpha(0.5f);
    settle(bar);
    for (int i = 0; i < 100; ++i) {
        bar.interpolate(0.1f); // the band glides to its alpha as the colour does
    }
    glrec::reset();
    bar.renderSelf();
    // The band is laid down in the bar's own units, 0 to 800, before the notes' x scale is pushed,
    // and the attribute pop gives the notes back the inherited colour.
    Calls expected = {{"glPushAttrib", {scene::e(GL_CURRENT_BIT)}},
                      {"glGetFloatv", {scene::e(GL_CURRENT_COLOR)}},
                      {"glColor4f", {1, 1, 1, 0.5f}}};
    append(expected, quad(0, 800, 100));
    expected.push_back({"glPopAttrib", {}});
    append(expected, notesBegin(800.0f / static_cast<float>(kLoop)));
    append(expected, notesEnd());
    append(expected, playhead(0, 100));
    EXPECT_EQ(glrec::calls(), expected);

    track.deselect();
    for (int i = 0; i < 100; ++i) {
        bar.interpolate(0.1f);
    }
    glrec::reset();
    bar.renderSelf();
    ASSERT_FALSE(glrec::calls().empty());
    // glPushMatrix opens the notes, so finding it first means nothing came before them; a band
    // would begin with glPushAttrib.
    EXPECT_EQ(glrec::calls().front().name, "glPushMatrix") << "no band once deselected";
}

// The picture goes into a texture once and is drawn from it every frame,
// its first row at the top.
TEST_F(TrackDrawing, TheLabelIsUploadedOnceAndDrawnPixelForPixelBeforeThePlayhead) {
    Track track(kLoop, 0);
    TrackRenderer bar(&track);
    bar.setLabel(BarLabel{"x", 3, 2, std::vector<unsigned char>(3 * 2 * 4, 255)});
    settle(bar);
    // One unit per pixel: 3 wide from x 2 to 5 and 2 high from y 1 to 3.
    const Calls rectangle = {{"glBegin", {scene::e(GL_QUADS)}}, {"glTexCoord2f", {0, 1}},
                             {"glVertex3f", {2, 3, 0}},         {"glTexCoord2f", {1, 1}},
                             {"glVertex3f", {5, 3, 0}},         {"glTexCoord2f", {1, 0}},
                             {"glVertex3f", {5, 1, 0}},         {"glTexCoord2f", {0, 0}},
                             {"glVertex3f", {2, 1, 0}},         {"glEnd", {}}};
    auto uploads = [] {
        return std::count_if(glrec::calls().begin(), glrec::calls().end(),
                             [](const glrec::Call& c) { return c.name == "glTexImage2D"; });
    };
    for (int frame = 0; frame < 2; ++frame) {
        glrec::reset();
        bar.renderSelf();
        const Calls& calls = glrec::calls();
        const auto drawn =
            std::search(calls.begin(), calls.end(), rectangle.begin(), rectangle.end());
        ASSERT_NE(drawn, calls.end()) << "frame " << frame;
        const Calls line = playhead(0, 100);
        // The search starts at the label, so only a playhead drawn after it is found.
        EXPECT_NE(std::search(drawn, calls.end(), line.begin(), line.end()), calls.end())
            << "the playhead over the label";
        EXPECT_EQ(uploads(), frame == 0 ? 1 : 0) << "frame " << frame;
    }
    bar.setLabel(BarLabel{"y", 3, 2, std::vector<unsigned char>(3 * 2 * 4, 0)});
    glrec::reset();
    bar.renderSelf();
    EXPECT_EQ(uploads(), 1) << "a new picture is uploaded again";
}

// Each column's alpha is what the layers over its pixel centre leave; the
// row is one texel per column of the bar, drawn as one rectangle.
TEST_F(TrackDrawing, ColumnsComposeTheNotesOverEachPixelCentreIntoOneTexel) {
    Track track(1000, 0);
    // A column is 100 samples wide, so the centres lie at 50, 150 and so on. This note covers
    // those at 250, 350 and 450; the second covers 450, 550 and 650.
    track.addNote(200, 500, 440.0, 1.0); // x 2 to 5: columns 2, 3, 4, at full strength
    track.addNote(400, 700, 440.0, 1.0); // x 4 to 7: columns 4, 5, 6, ahead: at 0.1
    track.setNextSample(200);
    const Calls calls = columnsFrame(track);

    // Layers combine as 1 - (1 - a) * (1 - b): column 4 has 1 and 0.1 over it and stays at 255.
    // Under the second note alone, 0.1 * 255 = 25.5 is rounded to 26.
    const std::vector<float> alphas = {0, 0, 255, 255, 255, 26, 26, 0, 0, 0};
    // The recorded arguments of glTexImage2D with the pixels appended: level 0, 10 by 1 texels,
    // border 0, then four bytes per texel.
    std::vector<float> image = {
        scene::e(GL_TEXTURE_2D),   0, scene::e(GL_RGBA8), 10, 1, 0, scene::e(GL_RGBA),
        scene::e(GL_UNSIGNED_BYTE)};
    for (float alpha : alphas) {
        image.insert(image.end(), {255, 255, 255, alpha});
    }
    auto found = std::find_if(calls.begin(), calls.end(),
                              [](const glrec::Call& c) { return c.name == "glTexImage2D"; });
    ASSERT_NE(found, calls.end());
    EXPECT_EQ(found->args, image);
    // Only the run of covered columns, 2 to 7, is filled.
    const float s1 = 2.0f / 10.0f;
    const float s2 = 7.0f / 10.0f;
    const Calls rectangle = {{"glBegin", {scene::e(GL_QUADS)}}, {"glTexCoord2f", {s1, 0}},
                             {"glVertex3f", {2, 20, 0}},        {"glTexCoord2f", {s2, 0}},
                             {"glVertex3f", {7, 20, 0}},        {"glTexCoord2f", {s2, 1}},
                             {"glVertex3f", {7, 0, 0}},         {"glTexCoord2f", {s1, 1}},
                             {"glVertex3f", {2, 0, 0}},         {"glEnd", {}}};
    EXPECT_NE(std::search(calls.begin(), calls.end(), rectangle.begin(), rectangle.end()),
              calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const glrec::Call& c) { return c.name == "glBegin"; }),
              2)
        << "the notes' rectangle and the playhead's";
}

// Scattered notes leave many runs; a software renderer pays per draw, so all
// of them go in one batch, each still its own rectangle.
TEST_F(TrackDrawing, ColumnsDrawEveryRunOfCoveredColumnsInOneBatch) {
    Track track(1000, 0);
    // 100 samples are one column of the ten, so columns 0, 2, 5 and 8 are covered, with at least
    // one empty column between them.
    for (unsigned int start : {0u, 200u, 500u, 800u}) {
        track.addNote(start, start + 100, 440.0, 1.0); // one column each, gaps between
    }
    const Calls calls = columnsFrame(track);
    auto count = [&](const char* name) {
        return std::count_if(calls.begin(), calls.end(),
                             [name](const glrec::Call& c) { return c.name == name; });
    };
    EXPECT_EQ(count("glBegin"), 2) << "the runs' batch and the playhead";
    EXPECT_EQ(count("glTexCoord2f"), 4 * 4) << "four runs of one column, four corners each";
    const auto begin = std::find_if(calls.begin(), calls.end(),
                                    [](const glrec::Call& c) { return c.name == "glBegin"; });
    ASSERT_NE(begin, calls.end());
    EXPECT_EQ(begin->args, std::vector<float>{scene::e(GL_QUADS)});
    EXPECT_EQ((begin + 1)->name, "glTexCoord2f") << "the runs come first, before the playhead";
}

} // namespace

namespace {

using scene::e;

// The grid's calls: the read of the node's colour, a line per beat, the colour set back.
Calls gridCalls(float width, float height, unsigned int beats, unsigned int barEvery,
                const Color& inherited) {
    // No attributes are pushed here: the inherited colour is read, replaced for the lines and
    // written back at the end, so what is drawn next finds it as it was.
    Calls calls{{"glGetFloatv", {e(GL_CURRENT_COLOR)}}};
    for (unsigned int beat = 0; beat < beats; ++beat) {
        // Testing barEvery first keeps the remainder from dividing by zero; beat 0 is a bar line
        // in any case. With 8 beats and a bar every 4, the strong lines are beats 0 and 4, at x 0
        // and 400 in a bar 800 wide.
        const bool bar = beat == 0 || (barEvery > 0 && beat % barEvery == 0);
        calls.push_back({"glColor4f", {0.5f, 0.5f, 0.5f, inherited[3] * (bar ? 0.45f : 0.15f)}});
        const float x = width * float(beat) / float(beats);
        append(calls, quad(x, x + 1.0f, height));
    }
    calls.push_back({"glColor4fv", {inherited[0], inherited[1], inherited[2], inherited[3]}});
    return calls;
}

struct GridCase {
    const char* name;
    unsigned int loop;
    double beatFrames;
    unsigned int beats;    // lines drawn
    unsigned int barEvery; // 0: a bar line at the start alone
};

class BeatGrid : public testing::TestWithParam<GridCase> {
protected:
    void SetUp() override { glrec::reset(); }
};

TEST_P(BeatGrid, DrawsAFaintLinePerBeatAndAStrongerOnePerBar) {
    const GridCase& c = GetParam();
    Track track(c.loop, 0);
    TrackRenderer bar(&track);
    bar.setWidth(800);
    bar.setHeight(100);
    bar.interpolate(1.0f);
    // Takes effect at the next drawing; unlike width and colour it needs no step.
    bar.setBeatFrames(c.beatFrames);
    const Color inherited{0.2f, 0.4f, 0.6f, 0.8f};
    glrec::setCurrentColor(inherited);
    glrec::reset();
    glrec::setCurrentColor(inherited);
    bar.renderSelf();

    Calls expected = gridCalls(800, 100, c.beats, c.barEvery, inherited);
    append(expected, notesBegin(800.0f / static_cast<float>(c.loop)));
    append(expected, notesEnd());
    append(expected, playhead(0, 100));
    EXPECT_EQ(glrec::calls(), expected);
}

// The number of lines is loop over beatFrames, as in 176400 / 22050 = 8. Eight and sixteen beats
// divide into bars of four; six and one do not, so only the start gets a strong line.
INSTANTIATE_TEST_SUITE_P(Loops, BeatGrid,
                         testing::Values(GridCase{"EightBeatsTwoBars", 176400, 22050.0, 8, 4},
                                         GridCase{"SixBeatsNoWholeBar", 132300, 22050.0, 6, 0},
                                         GridCase{"SixteenBeatsAtNinety", 470400, 29400.0, 16, 4},
                                         GridCase{"OneBeat", 22050, 22050.0, 1, 0}),
                         [](const testing::TestParamInfo<GridCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(BeatGridNotes, ANotesColourIsTheSameWithTheGridAsWithout) {
    const auto noteColours = [](double beatFrames) {
        glrec::reset();
        Track track(176400, 0);
        track.addNote(30000, 31000, 440.0, 1.0);
        TrackRenderer bar(&track);
        bar.setWidth(800);
        bar.setHeight(100);
        bar.setColor(0.0f, 0.0f, 1.0f);
        bar.setAlpha(0.7f);
        bar.interpolate(1.0f);
        bar.setBeatFrames(beatFrames);
        glrec::reset();
        // renderSelf does not push the node's properties, so the colour and alpha that render
        // would have set are put in place by hand.
        glrec::setCurrentColor({0.0f, 0.0f, 1.0f, 0.7f});
        // glPopAttrib now leaves the colour alone, so the notes get their alpha right only if the
        // grid writes the colour back itself. Without that they would inherit the last line's 0.7
        // * 0.15 = 0.105.
        glrec::setPopAttribRestoresColor(false);
        bar.renderSelf();
        std::vector<glrec::Call> colours;
        bool inNotes = false;
        for (const glrec::Call& call : glrec::calls()) {
            // glScalef belongs to the notes' opening, and the flag stays set from there on, so the
            // grid's own glColor4f calls are skipped.
            inNotes = inNotes || call.name == "glScalef";
            if (inNotes && call.name == "glColor4f") {
                colours.push_back(call);
            }
        }
        return colours;
    };
    const std::vector<glrec::Call> plain = noteColours(0.0);
    // Two empty lists would match and prove nothing.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(noteColours(22050.0), plain);
}

TEST(BeatGridNotes, LinesTooDenseForTheBarAreLeftOut) {
    glrec::reset();
    Track track(5644800, 0); // 64 beats at 30
    TrackRenderer bar(&track);
    bar.setWidth(100);
    bar.setHeight(10);
    bar.interpolate(1.0f);
    bar.setBeatFrames(2000.0); // a beat every 0.04 units
    glrec::reset();
    bar.renderSelf();
    for (const glrec::Call& call : glrec::calls()) {
        // Closing the grid is what calls glColor4fv, so its absence shows that the lines, here 100
        // * 2000 / 5644800 or about 0.035 units apart, were dropped.
        EXPECT_NE(call.name, "glColor4fv") << "no grid drawn";
    }
}

} // namespace

TEST(BeatGridNotes, ABarThinnerThanFourUnitsHasNoGrid) {
    glrec::reset();
    Track track(176400, 0);
    TrackRenderer bar(&track);
    bar.setWidth(800);
    // Width, loop and beat are those of the EightBeatsTwoBars case, which does draw a grid, so the
    // height alone makes the difference.
    bar.setHeight(3);
    bar.interpolate(1.0f);
    bar.setBeatFrames(22050.0);
    glrec::reset();
    bar.renderSelf();
    for (const glrec::Call& call : glrec::calls()) {
        EXPECT_NE(call.name, "glColor4fv") << "no grid drawn";
    }
}
