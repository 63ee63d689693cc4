/*
 * Pins down who owns the nodes of a Renderer tree and what the getters return. A parent owns the
 * children given to addChild: removing them, clearing the list or destroying the parent destroys
 * them with their subtrees. Logged nodes make this visible by writing their names to a shared list
 * as they die, so the tests can check both which nodes went and in what order. The getter tests
 * show that the values read back are the goals, not the eased values being drawn.
 */
#include "graphics/Renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A node that writes its name into a log when it is destroyed.
class Logged : public Renderer {
public:
    Logged(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    // A derived destructor runs before its base's, so a node's name is logged ahead of those of
    // the children that the Renderer part destroys.
    ~Logged() override { m_log->push_back(m_name); }

private:
    std::string m_name;
    // Not owned. Nodes write to it while they are being destroyed, so each test declares the log
    // before its nodes and it dies after them.
    std::vector<std::string>* m_log;
};

TEST(RendererTree, AFreshNodeHasNoChildrenAndChildAtZeroThrows) {
    Renderer node;
    EXPECT_EQ(node.numChildren(), 0u);
    EXPECT_THROW(node.childAt(0), std::out_of_range);
}

TEST(RendererTree, ChildrenKeepTheirInsertionOrderAndTheIndexIsRangeTested) {
    Renderer root;
    auto* a = new Renderer;
    auto* b = new Renderer;
    root.addChild(a);
    root.addChild(b);
    ASSERT_EQ(root.numChildren(), 2u);
    EXPECT_EQ(root.childAt(0), a);
    EXPECT_EQ(root.childAt(1), b);
    EXPECT_THROW(root.childAt(2), std::out_of_range);
    // The largest unsigned value is also what -1 turns into. A range test written as index + 1 <=
    // count would wrap to 0 here and let it through.
    EXPECT_THROW(root.childAt(~0u), std::out_of_range);
}

TEST(RendererTree, RemovingTheMiddleChildDestroysItAndKeepsTheOthersInOrder) {
    std::vector<std::string> destroyed;
    Renderer root;
    auto* a = new Logged("a", &destroyed);
    auto* b = new Logged("b", &destroyed);
    auto* c = new Logged("c", &destroyed);
    root.addChild(a);
    root.addChild(b);
    root.addChild(c);
    root.removeChild(b);
    // The child is destroyed within removeChild itself, so the pointer b dangles from here on and
    // must not be used.
    EXPECT_EQ(destroyed, std::vector<std::string>{"b"});
    ASSERT_EQ(root.numChildren(), 2u);
    EXPECT_EQ(root.childAt(0), a);
    EXPECT_EQ(root.childAt(1), c);
}

TEST(RendererTree, RemovingANodeThatIsNotAChildChangesNothing) {
    std::vector<std::string> destroyed;
    Renderer root;
    auto* child = new Logged("child", &destroyed);
    root.addChild(child);
    // This node lives on the stack, so a removeChild that deleted whatever it was handed would
    // destroy it a second time at the end of the test.
    Logged stranger("stranger", &destroyed);
    root.removeChild(&stranger);
    root.removeChild(nullptr);
    EXPECT_TRUE(destroyed.empty());
    ASSERT_EQ(root.numChildren(), 1u);
    EXPECT_EQ(root.childAt(0), child);

    auto* grandchild = new Logged("grandchild", &destroyed);
    child->addChild(grandchild);
    root.removeChild(grandchild); // a grandchild is not in the root's own list
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(child->numChildren(), 1u);
}

TEST(RendererTree, RemovingANodeDestroysItsWholeSubtree) {
    std::vector<std::string> destroyed;
    Renderer root;
    auto* child = new Logged("child", &destroyed);
    auto* grandchild = new Logged("grandchild", &destroyed);
    grandchild->addChild(new Logged("great-grandchild", &destroyed));
    child->addChild(grandchild);
    child->addChild(new Logged("second grandchild", &destroyed));
    root.addChild(child);
    root.removeChild(child);
    // The child, its two children and the great-grandchild make four. Only the number is tested
    // here, not the order.
    EXPECT_EQ(destroyed.size(), 4u);
    EXPECT_EQ(root.numChildren(), 0u);
}

TEST(RendererTree, RemoveAllChildrenOnAnEmptyNodeDoesNothing) {
    Renderer node;
    node.removeAllChildren();
    EXPECT_EQ(node.numChildren(), 0u);
}

TEST(RendererTree, RemoveAllChildrenDestroysThemInListOrderAndEmptiesTheList) {
    std::vector<std::string> destroyed;
    Renderer root;
    root.addChild(new Logged("first", &destroyed));
    root.addChild(new Logged("second", &destroyed));
    root.addChild(new Logged("third", &destroyed));
    root.removeAllChildren();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(root.numChildren(), 0u);
    EXPECT_THROW(root.childAt(0), std::out_of_range);

    // Clearing leaves the node usable: a new child goes into the emptied list as its first entry.
    root.addChild(new Logged("again", &destroyed));
    EXPECT_EQ(root.numChildren(), 1u);
}

TEST(RendererTree, DestroyingANodeDestroysItsChildrenInListOrder) {
    std::vector<std::string> destroyed;
    {
        // The inner block ends the root's life before the log is read. Without it the expectation
        // would run while the whole tree still existed.
        Logged root("root", &destroyed);
        auto* first = new Logged("first", &destroyed);
        first->addChild(new Logged("first's child", &destroyed));
        root.addChild(first);
        root.addChild(new Logged("second", &destroyed));
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"root", "first", "first's child", "second"}))
        << "a node's own destructor runs first, then the children's, each with its subtree";
}

TEST(RendererGetters, ReturnGoalsAtOnce) {
    Renderer node;
    node.setPosition(1, 2, 3);
    EXPECT_EQ(node.xPosition(), 1.0f);
    EXPECT_EQ(node.yPosition(), 2.0f);
    EXPECT_EQ(node.zPosition(), 3.0f);
    node.setColor(0.1f, 0.2f, 0.3f);
    node.setAlpha(0.4f);
    EXPECT_EQ(node.rColor(), 0.1f);
    EXPECT_EQ(node.gColor(), 0.2f);
    EXPECT_EQ(node.bColor(), 0.3f);
    EXPECT_EQ(node.alpha(), 0.4f);
}

TEST(RendererGetters, AFreshNodeIsAtTheOriginWhiteAndOpaque) {
    Renderer node;
    EXPECT_EQ(node.xPosition(), 0.0f);
    EXPECT_EQ(node.yPosition(), 0.0f);
    EXPECT_EQ(node.zPosition(), 0.0f);
    EXPECT_EQ(node.rColor(), 1.0f);
    EXPECT_EQ(node.gColor(), 1.0f);
    EXPECT_EQ(node.bColor(), 1.0f);
    EXPECT_EQ(node.alpha(), 1.0f);
}

TEST(RendererGetters, MovesIssuedWithinOneFrameAddUp) {
    Renderer node;
    // Because the getter returns the goal, the second line reads 100 and sets 200. Had it returned
    // the drawn position, both lines would read 0 and the first move would be lost.
    node.setPosition(0, node.yPosition() + 100, 0);
    node.setPosition(0, node.yPosition() + 100, 0);
    EXPECT_EQ(node.yPosition(), 200.0f);
    node.interpolate(0.1f);
    EXPECT_EQ(node.yPosition(), 200.0f) << "stepping leaves the goals alone";
}

} // namespace
