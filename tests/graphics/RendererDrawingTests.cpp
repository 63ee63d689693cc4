/*
 * Compares the GL calls that rendering a Renderer tree issues with expected call lists built from
 * the helpers in the scene namespace. A drawing test sets goals on its nodes, usually moves the
 * drawn values towards them with interpolate, renders, and then reads the shared recorder in
 * glrec. Probe nodes add what the call list doesn't tell: whose drawing ran, in which order and
 * under which colour. The fixture empties the recorder before each test and checks afterwards that
 * the matrix and attribute stacks are balanced. The last test counts steps only and needs no
 * recorder.
 */
#include "graphics/Renderer.h"
#include "tests/graphics/SceneCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glrec::Color;
using scene::append;
using scene::Calls;
using scene::e;
using scene::eased;
using scene::popProperties;
using scene::pushProperties;

// A node whose own drawing notes its name and the current colour it starts with.
class Probe : public Renderer {
public:
    struct Seen {
        std::string name;
        Color color;
    };
    Probe(std::string name, std::vector<Seen>* seen) : m_name(std::move(name)), m_seen(seen) {}
    // Runs after the node's own properties are pushed and before its children are drawn, so the
    // colour noted is already the inherited alpha times the node's own.
    void renderSelf() override { m_seen->push_back({m_name, glrec::currentColor()}); }

private:
    std::string m_name;
    // Shared by every probe of a test and not owned. It has to outlive the render calls, so the
    // tests declare it before the nodes.
    std::vector<Seen>* m_seen;
};

// A node that counts its steps.
class Counter : public Renderer {
public:
    explicit Counter(int* steps) : m_steps(steps) {}
    // The base call has to stay: it is what carries the step down to the children, so without it
    // only the root would be counted.
    void interpolate(float dt) override {
        ++*m_steps;
        Renderer::interpolate(dt);
    }

private:
    int* m_steps;
};

class RendererDrawing : public testing::Test {
protected:
    // The recorder is global, so calls and colour left by one test would reach the next. Tests
    // that set no colour themselves rely on starting from opaque white.
    void SetUp() override { glrec::reset(); }
    void TearDown() override {
        EXPECT_EQ(glrec::matrixDepth(), 0) << "every glPushMatrix is popped";
        EXPECT_EQ(glrec::attribDepth(), 0) << "every glPushAttrib is popped";
    }
};

// The inherited alpha of 0.8 shows that a node takes over only the alpha: its white replaces the
// inherited red, green and blue, and 0.8 * 1 is what gets drawn.
TEST_F(RendererDrawing, AFreshNodePushesItsIdentityPropertiesAndPopsThem) {
    glrec::setCurrentColor({0.2f, 0.3f, 0.4f, 0.8f});
    Renderer node;
    node.render();
    const Calls expected{
        {"glPushMatrix", {}},
        {"glPushAttrib", {e(GL_CURRENT_BIT)}},
        {"glTranslatef", {0, 0, 0}},
        {"glScalef", {1, 1, 1}},
        {"glGetFloatv", {e(GL_CURRENT_COLOR)}},
        {"glColor4f", {1, 1, 1, 0.8f}},
        {"glPopAttrib", {}},
        {"glColor4f", {0.2f, 0.3f, 0.4f, 0.8f}},
        {"glPopMatrix", {}},
    };
    EXPECT_EQ(glrec::calls(), expected);
    EXPECT_EQ(glrec::currentColor(), (Color{0.2f, 0.3f, 0.4f, 0.8f})) << "the colour is restored";
}

TEST_F(RendererDrawing, SettersMoveGoalsOnlyAndInterpolateMovesTheDrawing) {
    Renderer node;
    node.setPosition(0, 50, 0);
    EXPECT_EQ(node.yPosition(), 50.0f);
    node.render();
    // Index 2 is the translation, as it follows glPushMatrix and glPushAttrib. The getter already
    // gives 50 while the drawing is still at 0.
    EXPECT_EQ(glrec::calls()[2], (glrec::Call{"glTranslatef", {0, 0, 0}}));

    glrec::reset();
    node.interpolate(0.1f);
    node.render();
    // The position eases at rate 3, so a step of 0.1 s covers 0.3 of the way: 0 + 3 * (50 - 0) *
    // 0.1 = 15.
    EXPECT_EQ(glrec::calls()[2], (glrec::Call{"glTranslatef", {0, eased(0, 50, 3, 0.1f), 0}}));
    EXPECT_FLOAT_EQ(glrec::calls()[2].args[1], 15.0f);
}

TEST_F(RendererDrawing, TranslationComesBeforeScaleAndUsesCurrentValues) {
    Renderer node;
    node.setPosition(10, 20, 30);
    node.setScale(2, 3, 4);
    node.setColor(0.25f, 0.5f, 0.75f);
    node.setAlpha(0.5f);
    node.interpolate(1.0f);
    node.render();
    // A full second at rate 3 carries the position past its goal, to 30, 60 and 90 instead of 10,
    // 20 and 30. Scale, colour and alpha move at rate 1 and land exactly.
    Calls expected = pushProperties(eased(0, 10, 3, 1), eased(0, 20, 3, 1), eased(0, 30, 3, 1), 2,
                                    3, 4, 0.25f, 0.5f, 0.75f, 0.5f);
    append(expected, popProperties({1, 1, 1, 1}));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(RendererDrawing, InterpolateZeroChangesNothingAnywhereInTheTree) {
    Renderer root;
    auto* child = new Renderer;
    root.addChild(child);
    root.setPosition(5, 6, 7);
    child->setPosition(8, 9, 10);
    child->setColor(0, 0, 0);
    // A quarter second leaves both nodes short of their goals or off them, so a zero step that
    // moved anything would show in the second recording.
    root.interpolate(0.25f);
    root.render();
    const Calls before = glrec::calls();

    glrec::reset();
    root.interpolate(0.0f);
    root.render();
    EXPECT_EQ(glrec::calls(), before);
}

TEST_F(RendererDrawing, AlphaMultipliesDownThreeLevels) {
    glrec::setCurrentColor({1, 1, 1, 0.8f});
    std::vector<Probe::Seen> seen;
    Probe root("root", &seen);
    auto* child = new Probe("child", &seen);
    auto* grandchild = new Probe("grandchild", &seen);
    root.addChild(child);
    child->addChild(grandchild);
    child->setAlpha(0.5f);
    grandchild->setAlpha(0.5f);
    root.interpolate(1.0f); // rate 1 for 1 s lands every alpha on its goal
    root.render();

    // Each level multiplies in its own alpha: 0.8 * 1 for the root, 0.8 * 0.5 = 0.4 for the child
    // and 0.4 * 0.5 = 0.2 for the grandchild. The pops then run from the innermost out, each
    // giving back the alpha its node had inherited.
    Calls expected = pushProperties(1, 1, 1, 0.8f);
    append(expected, pushProperties(1, 1, 1, 0.4f));
    append(expected, pushProperties(1, 1, 1, 0.2f));
    append(expected, popProperties({1, 1, 1, 0.4f}));
    append(expected, popProperties({1, 1, 1, 0.8f}));
    append(expected, popProperties({1, 1, 1, 0.8f}));
    EXPECT_EQ(glrec::calls(), expected);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].name, "grandchild");
    EXPECT_EQ(seen[2].color[3], 0.25f * 0.8f);
    EXPECT_EQ(glrec::currentColor(), (Color{1, 1, 1, 0.8f}));
}

TEST_F(RendererDrawing, AWhiteChildUnderAGreyParentDrawsWhite) {
    std::vector<Probe::Seen> seen;
    Probe parent("parent", &seen);
    auto* child = new Probe("child", &seen);
    parent.addChild(child);
    parent.setColor(0.5f, 0.5f, 0.5f);
    parent.interpolate(1.0f);
    parent.render();

    Calls expected = pushProperties(0.5f, 0.5f, 0.5f, 1);
    append(expected, pushProperties(1, 1, 1, 1));
    append(expected, popProperties({0.5f, 0.5f, 0.5f, 1}));
    append(expected, popProperties({1, 1, 1, 1}));
    EXPECT_EQ(glrec::calls(), expected);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].color, (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(seen[1].color, (Color{1, 1, 1, 1})) << "colour replaces, it does not compound";
}

TEST_F(RendererDrawing, AParentDrawsBeforeItsChildrenAndSiblingsStartFromTheParentsState) {
    std::vector<Probe::Seen> seen;
    Probe root("root", &seen);
    auto* first = new Probe("first", &seen);
    auto* second = new Probe("second", &seen);
    root.addChild(first);
    root.addChild(second);
    first->addChild(new Probe("first's child", &seen));
    root.setAlpha(0.5f);
    first->setColor(0, 0, 0);
    first->setAlpha(0.5f);
    root.interpolate(1.0f);
    root.render();

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "root");
    EXPECT_EQ(seen[1].name, "first");
    EXPECT_EQ(seen[2].name, "first's child");
    EXPECT_EQ(seen[3].name, "second");
    // The root draws at 0.5, so the first sibling gets 0.5 * 0.5 = 0.25. Its child has alpha 1 and
    // keeps 0.25 but goes back to white, because colour isn't inherited.
    EXPECT_EQ(seen[1].color, (Color{0, 0, 0, 0.25f}));
    EXPECT_EQ(seen[2].color, (Color{1, 1, 1, 0.25f}));
    EXPECT_EQ(seen[3].color, (Color{1, 1, 1, 0.5f})) << "the first sibling's alpha is undone";
}

// With no interpolate call the black, transparent goals must not show, and the node is still drawn
// white and opaque.
TEST_F(RendererDrawing, DrawingUsesCurrentValuesNotGoals) {
    Renderer node;
    node.setColor(0, 0, 0);
    node.setAlpha(0);
    node.render();
    Calls expected = pushProperties(1, 1, 1, 1);
    append(expected, popProperties({1, 1, 1, 1}));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(RendererDrawing, TheColourIsPutBackEvenWhenTheDriversPopAttribLosesIt) {
    // As Mesa 22.3 does when a nested push follows an unflushed glColor.
    glrec::setPopAttribRestoresColor(false);
    glrec::setCurrentColor({1, 1, 1, 0.8f});
    std::vector<Probe::Seen> seen;
    Renderer root;
    for (const char* name : {"first", "second"}) {
        auto* sibling = new Probe(name, &seen);
        sibling->setAlpha(0.5f);
        // The extra child makes each sibling push again inside its own push, the nesting in which
        // the colour gets lost.
        sibling->addChild(new Renderer);
        root.addChild(sibling);
    }
    root.interpolate(1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        root.render();
    }
    ASSERT_EQ(seen.size(), 6u);
    for (const Probe::Seen& s : seen) {
        // Each sibling should draw at 0.8 * 0.5 = 0.4. If the colour weren't put back by hand, the
        // second would start from the first one's 0.4 and come out at 0.2, and later frames would
        // fade further.
        EXPECT_EQ(s.color[3], 0.4f) << s.name << ": every sibling in every frame starts alike";
    }
    EXPECT_EQ(glrec::currentColor(), (Color{1, 1, 1, 0.8f}));
}

TEST(RendererStepping, EveryNodeIsSteppedOncePerCall) {
    int steps = 0;
    Counter root(&steps);
    auto* child = new Counter(&steps);
    root.addChild(child);
    child->addChild(new Counter(&steps));
    child->addChild(new Counter(&steps));
    root.addChild(new Counter(&steps));
    root.interpolate(0.5f);
    // The root, its two children and the two grandchildren make five. A node reached twice or
    // skipped would change the sum.
    EXPECT_EQ(steps, 5);
}

} // namespace
