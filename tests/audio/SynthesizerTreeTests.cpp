/*
 * Checks the tree that sums sound and owns its nodes. A tick adds a node's own sample to those of
 * its children, and a parent deletes the children it removes or still holds when it is deleted
 * itself. Constant gives a node a known sample and can count its destruction, so the tests see
 * both the sum and the deletions. Child nodes therefore come from new, and the tests never delete
 * one directly.
 */
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A node with a fixed sample that counts its own destruction.
class Constant : public Synthesizer {
public:
    Constant(double value, int* destroyed = nullptr) : m_value(value), m_destroyed(destroyed) {}
    ~Constant() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }
    double synthesizeSelf(double) override { return m_value; }

private:
    double m_value;
    int* m_destroyed;
};

TEST(SynthesizerTree, EmptyNodeTicksToSilence) {
    Synthesizer root;
    EXPECT_EQ(root.tick(0.0), 0.0);
    EXPECT_EQ(root.numChildren(), 0u);
    EXPECT_THROW(root.childAt(0), std::out_of_range);
}

TEST(SynthesizerTree, TickIsOwnSamplePlusTheSumOfTheChildren) {
    Constant root(0.5);
    auto* child = new Constant(0.25);
    child->addChild(new Constant(0.125));
    root.addChild(child);
    root.addChild(new Constant(2.0));
    // The grandchild's 0.125 arrives through its parent. The four values are powers of two, so
    // 2.875 is exact in whatever order they are added and no tolerance is needed.
    EXPECT_EQ(root.tick(0.0), 0.5 + 0.25 + 0.125 + 2.0);
}

TEST(SynthesizerTree, RemovingTheMiddleChildKeepsTheOthersInOrder) {
    Synthesizer root;
    int destroyed = 0;
    auto* a = new Constant(1.0, &destroyed);
    auto* b = new Constant(2.0, &destroyed);
    auto* c = new Constant(4.0, &destroyed);
    root.addChild(a);
    root.addChild(b);
    root.addChild(c);
    // From here b points to a deleted node; the two left must close the gap and answer to indexes
    // 0 and 1.
    root.removeChild(b);
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(root.numChildren(), 2u);
    EXPECT_EQ(root.childAt(0), a);
    EXPECT_EQ(root.childAt(1), c);
    EXPECT_EQ(root.tick(0.0), 5.0);
    EXPECT_THROW(root.childAt(root.numChildren()), std::out_of_range);
}

TEST(SynthesizerTree, RemovalDeletesTheWholeSubtree) {
    Synthesizer root;
    int destroyed = 0;
    auto* child = new Constant(1.0, &destroyed);
    child->addChild(new Constant(1.0, &destroyed));
    child->addChild(new Constant(1.0, &destroyed));
    root.addChild(child);
    root.removeChild(child);
    // The child itself and the two nodes below it.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(root.numChildren(), 0u);
}

TEST(SynthesizerTree, RemoveAllChildrenEmptiesTheListAndDeletes) {
    Synthesizer root;
    // Emptying a node that has no children must be harmless.
    root.removeAllChildren();
    EXPECT_EQ(root.numChildren(), 0u);

    int destroyed = 0;
    for (int i = 0; i < 3; ++i) {
        root.addChild(new Constant(1.0, &destroyed));
    }
    root.removeAllChildren();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(root.numChildren(), 0u);
    EXPECT_EQ(root.tick(0.0), 0.0);
}

TEST(SynthesizerTree, RemovingAnotherParentsChildChangesNeither) {
    Synthesizer first;
    Synthesizer second;
    int destroyed = 0;
    auto* theirs = new Constant(1.0, &destroyed);
    second.addChild(theirs);
    first.addChild(new Constant(2.0, &destroyed));
    // The node is not in this list, so the call must leave it alone: deleting it would leave the
    // other parent with a dangling child.
    first.removeChild(theirs);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(first.numChildren(), 1u);
    ASSERT_EQ(second.numChildren(), 1u);
    EXPECT_EQ(second.childAt(0), theirs);
}

TEST(SynthesizerTree, DeletingTheRootRunsATrackNodesOwnDestructor) {
    class CountedTrackSynthesizer : public TrackSynthesizer {
    public:
        CountedTrackSynthesizer(Track* track, int* destroyed)
            : TrackSynthesizer(track), m_destroyed(destroyed) {}
        // The root holds this node as a plain Synthesizer, so this body runs on deletion only
        // because the base destructor is virtual.
        ~CountedTrackSynthesizer() override { ++*m_destroyed; }

    private:
        int* m_destroyed;
    };
    Track track(100, 0);
    int destroyed = 0;
    auto* root = new Synthesizer;
    auto* node = new CountedTrackSynthesizer(&track, &destroyed);
    root->addChild(node);
    root->tick(0.0); // makes the plucked string, which the node must release
    // Makes sure there is an instrument to release, or the deletion below would prove less than it
    // seems to.
    EXPECT_NE(node->instrument(0), nullptr);
    delete root;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
