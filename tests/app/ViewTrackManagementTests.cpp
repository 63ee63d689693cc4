#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "audio/TrackSynthesizer.h"

#include <vector>

namespace {

const QString kUp(QChar(keytext::kUpArrow));
const QString kDown(QChar(keytext::kDownArrow));
const QString kDelete(QChar(keytext::kForwardDelete));
const QString kDeleteCharacter(QChar(keytext::kDeleteCharacter));

using ViewTracks = ViewTest;

// The three tracks' nodes stand in both trees, one each, for the same track.
void expectTreesMatch(BV2OpenGLView* view) {
    ASSERT_EQ(view->renderer()->numChildren(), view->tracks().size());
    ASSERT_EQ(view->synthesizer()->numChildren(), view->tracks().size());
    for (std::size_t i = 0; i < view->tracks().size(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(view->synthesizer()->childAt(unsigned(i)));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->track(), view->tracks()[i]);
    }
}

struct DeletionCase {
    int deleted;       // index of the track deleted, of three
    int newCurrent;    // index of the current track afterwards
    int formerCurrent; // where that track stood before
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << "delete " << c.deleted;
}

class ViewDeletion : public ViewTest, public ::testing::WithParamInterface<DeletionCase> {};

// Bars of three tracks stand at 200, 100 and 0 (oldest lowest). Deleting the
// top bar moves both others up, the middle one moves the bottom one up, the
// bottom one moves nothing: the two left always end at 100 and 0.
TEST_P(ViewDeletion, DeletingOneOfThreeClosesTheGapAndPicksANeighbour) {
    const DeletionCase c = GetParam();
    press("+");
    press("+");
    ASSERT_EQ(barGoals(), (std::vector<float>{200.0f, 100.0f, 0.0f}));
    const std::vector<Track*> before = view->tracks();
    view->setCurrentTrack(c.deleted);
    press(c.deleted == 1 ? kDeleteCharacter : kDelete);

    std::vector<Track*> survivors = before;
    survivors.erase(survivors.begin() + c.deleted);
    ASSERT_EQ(view->tracks(), survivors);
    expectTreesMatch(view);
    EXPECT_EQ(barGoals(), (std::vector<float>{100.0f, 0.0f}));
    EXPECT_EQ(view->currentTrack(), c.newCurrent);
    EXPECT_EQ(view->tracks()[std::size_t(c.newCurrent)], before[std::size_t(c.formerCurrent)]);
    for (std::size_t i = 0; i < survivors.size(); ++i) {
        EXPECT_EQ(survivors[i]->selected(), int(i) == c.newCurrent);
    }
}

INSTANTIATE_TEST_SUITE_P(EachOfThree, ViewDeletion,
                         ::testing::Values(DeletionCase{2, 1, 1}, DeletionCase{1, 0, 0},
                                           DeletionCase{0, 0, 1}));

TEST_F(ViewTracks, AFourthTrackPushesTheOthersDown) {
    press("+");
    press("+");
    press("+");
    EXPECT_EQ(barGoals(), (std::vector<float>{300.0f, 200.0f, 100.0f, 0.0f}));
    EXPECT_EQ(view->currentTrack(), 3);
    expectTreesMatch(view);
}

TEST_F(ViewTracks, DeletingTheOnlyTrackLeavesNothingUntilPlusAddsOne) {
    press(kDelete);
    EXPECT_TRUE(view->tracks().empty());
    EXPECT_EQ(view->renderer()->numChildren(), 0u);
    EXPECT_EQ(view->synthesizer()->numChildren(), 0u);
    press("n"); // dropped: no track to take it
    press(kUp);
    press(kDown);
    press(kDelete);
    press(QString(QChar(keytext::kRightArrow)));
    EXPECT_TRUE(view->tracks().empty());

    press("+");
    ASSERT_EQ(view->tracks().size(), 1u);
    EXPECT_TRUE(track(0)->selected());
    EXPECT_EQ(view->currentTrack(), 0);
    EXPECT_EQ(barGoals(), (std::vector<float>{0.0f}));
    press("n");
    EXPECT_EQ(track(0)->numNotes(), 1u);
}

TEST_F(ViewTracks, ANewTrackRunsInStepWithTheFirst) {
    track(0)->setNextSample(12345);
    press("+");
    EXPECT_EQ(track(1)->nextSample(), 12345u);
    // Ticking the tree moves both together.
    for (int i = 0; i < 1000; ++i) {
        view->synthesizer()->tick(0.0);
    }
    EXPECT_EQ(track(0)->nextSample(), 13345u);
    EXPECT_EQ(track(1)->nextSample(), 13345u);
}

TEST_F(ViewTracks, ArrowsChooseNeighboursAndStopAtTheEnds) {
    press("+");
    press("+");
    EXPECT_EQ(view->currentTrack(), 2);
    press(kUp); // already the newest
    EXPECT_EQ(view->currentTrack(), 2);
    press(kDown);
    press(kDown);
    EXPECT_EQ(view->currentTrack(), 0);
    press(kDown); // already the oldest
    EXPECT_EQ(view->currentTrack(), 0);
    EXPECT_TRUE(track(0)->selected());
    EXPECT_FALSE(track(1)->selected());
    EXPECT_FALSE(track(2)->selected());
    press(kUp);
    EXPECT_EQ(view->currentTrack(), 1);
    press("n"); // the note goes to the current track
    EXPECT_EQ(track(1)->numNotes(), 1u);
    EXPECT_EQ(track(0)->numNotes() + track(2)->numNotes(), 0u);
}

TEST_F(ViewTracks, SetCurrentTrackRefusesIndexesOutsideTheList) {
    press("+");
    for (int index : {-1, 2, 1000}) {
        view->setCurrentTrack(index);
        EXPECT_EQ(view->currentTrack(), 1);
    }
    EXPECT_TRUE(track(1)->selected());
}

// The view draws whatever changes the performance, not only its own keys:
// one bar per track, in the list's order, each track with its node.
TEST_F(ViewTracks, BarsFollowChangesMadeOnThePerformanceItself) {
    Performance& performance = view->performance();
    performance.addTrack();
    performance.addTrack();
    ASSERT_EQ(view->tracks().size(), 3u);
    EXPECT_NE(bar(track(2)), nullptr);
    expectTreesMatch(view);
    Track* middle = track(1);
    const int index = performance.takeTrack(middle);
    EXPECT_EQ(bar(middle), nullptr);
    expectTreesMatch(view);
    performance.putTrack(middle, index);
    EXPECT_NE(bar(middle), nullptr);
    // A track put back plays again: its node joins the sum, whose order does not matter.
    ASSERT_EQ(view->synthesizer()->numChildren(), 3u);
    auto* node = dynamic_cast<TrackSynthesizer*>(view->synthesizer()->childAt(2));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->track(), middle);
    for (std::size_t i = 0; i < view->tracks().size(); ++i) {
        auto* drawn = dynamic_cast<TrackRenderer*>(view->renderer()->childAt(unsigned(i)));
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->track(), view->tracks()[i]);
    }
    EXPECT_EQ(barGoals(), (std::vector<float>{200.0f, 100.0f, 0.0f}));
    std::vector<Track*> replaced = performance.replaceTracks({new Track(1000, 0)});
    ASSERT_EQ(view->renderer()->numChildren(), 1u);
    EXPECT_NE(bar(track(0)), nullptr);
    for (Track* t : replaced) {
        delete t;
    }
}

} // namespace
