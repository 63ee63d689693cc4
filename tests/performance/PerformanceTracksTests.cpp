/*
 * Checks that a performance keeps its list of tracks, the synthesizer's nodes and the selected
 * track in agreement through every kind of change made here. Tracks are added, taken, put back and
 * replaced, and after such steps expectInStep compares the three. Calling tick on the root stands
 * in for the audio thread and moves each playing loop on by one frame, so playheads can be
 * compared exactly. A journal records what a watcher is told, and the last tests cover pausing and
 * the mix.
 */
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Each track has one node and the current one alone is selected.
void expectInStep(const Performance& p) {
    // An ASSERT that fails in here ends this helper alone, and the calling test goes on. The count
    // is needed beside the set below: two nodes on one track would look like one in the set.
    ASSERT_EQ(p.synthesizer()->numChildren(), p.tracks().size());
    std::set<const Track*> played;
    for (unsigned int i = 0; i < p.synthesizer()->numChildren(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(p.synthesizer()->childAt(i));
        ASSERT_NE(node, nullptr);
        played.insert(node->track());
    }
    EXPECT_EQ(played, std::set<const Track*>(p.tracks().begin(), p.tracks().end()));
    for (int i = 0; i < int(p.tracks().size()); ++i) {
        // With no tracks the current index is -1 and this loop does not run, so an empty
        // performance passes too.
        EXPECT_EQ(p.tracks()[std::size_t(i)]->selected(), i == p.currentTrack()) << "track " << i;
    }
}

// What a drawing of the performance would be told, in order.
class Journal : public PerformanceWatcher {
public:
    void trackAdded(Track* track, int index) override {
        events.push_back("added " + std::to_string(index));
        // The index is the track's place in the performance's list, not the end of the bars: a
        // track put back in the middle has to push the later bars along.
        bars.insert(bars.begin() + index, track);
    }
    void trackLeaving(Track* track) override {
        events.push_back("leaving");
        std::erase(bars, track);
    }
    void tracksLeaving() override {
        events.push_back("all leaving");
        bars.clear();
    }
    // For an added track this call comes before trackAdded, so the index may name a bar that is
    // not there yet: the third track is told as "current 2" while there are two bars.
    void currentTrackChanged(int index) override {
        events.push_back("current " + std::to_string(index));
    }
    std::vector<std::string> events;
    std::vector<Track*> bars;
};

TEST(PerformanceTracks, AnAddedTrackPlaysInStepWithTheFirstAndBecomesCurrent) {
    Performance p;
    p.addTrack();
    // Moves the first playhead away from 0, where a new track would match it by chance.
    for (int i = 0; i < 700; ++i) {
        p.synthesizer()->tick(0.0);
    }
    p.addTrack();
    ASSERT_EQ(p.tracks().size(), 2u);
    EXPECT_EQ(p.currentTrack(), 1);
    EXPECT_EQ(p.tracks()[1]->nextSample(), p.tracks()[0]->nextSample());
    EXPECT_EQ(p.tracks()[1]->duration(), 176400u);
    expectInStep(p);
}

TEST(PerformanceTracks, ACurrentTrackOutOfRangeChangesNothing) {
    Performance p;
    p.addTrack();
    p.addTrack();
    // One below the range, one just past it and one far past it. The -1 is also what currentTrack
    // gives when there are no tracks, but setting it does not clear the choice.
    for (int index : {-1, 2, 7}) {
        p.setCurrentTrack(index);
        EXPECT_EQ(p.currentTrack(), 1) << index;
    }
    p.setCurrentTrack(0);
    EXPECT_EQ(p.currentTrack(), 0);
    expectInStep(p);
}

struct TakeCase {
    const char* name;
    int current; // of three tracks, the one taken
    // The next older track becomes current, so 2 gives 1 and 1 gives 0. The oldest has none before
    // it, and the track that moves up to 0 takes over.
    int currentAfter;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
    *os << c.name;
}

class PerformanceTake : public ::testing::TestWithParam<TakeCase> {};

// Taking a track out and putting it back are inverse steps: the track comes
// back at its place, with a node, in step with the loops that played on.
TEST_P(PerformanceTake, ATakenTrackIsGoneAndPutBackInStep) {
    Performance p;
    for (int i = 0; i < 3; ++i) {
        p.addTrack();
    }
    // A copy, since the performance's own list changes when the track is taken and the order is
    // compared after it is put back.
    const std::vector<Track*> before = p.tracks();
    Track* taken = before[std::size_t(GetParam().current)];
    p.setCurrentTrack(GetParam().current);

    const int index = p.takeTrack(taken);
    EXPECT_EQ(index, GetParam().current);
    EXPECT_EQ(p.tracks().size(), 2u);
    EXPECT_EQ(p.currentTrack(), GetParam().currentAfter);
    EXPECT_FALSE(taken->selected());
    expectInStep(p);
    for (int i = 0; i < 3000; ++i) {
        p.synthesizer()->tick(0.0); // the taken loop stands still
    }
    // The taken track has no node any more, so the 3000 ticks passed it by while the other two
    // went on to 3000.
    EXPECT_EQ(taken->nextSample(), 0u);

    p.putTrack(taken, index);
    EXPECT_EQ(p.tracks(), before);
    EXPECT_EQ(p.currentTrack(), index);
    // Compares with a track that was not taken: index 1 if the oldest was, otherwise index 0. The
    // 3000 below shows that the returning track caught up with the others, not that they went back
    // to it.
    EXPECT_EQ(taken->nextSample(), p.tracks()[index == 0 ? 1 : 0]->nextSample());
    EXPECT_EQ(taken->nextSample(), 3000u);
    expectInStep(p);
}

INSTANTIATE_TEST_SUITE_P(EachPlace, PerformanceTake,
                         ::testing::Values(TakeCase{"Oldest", 0, 0}, TakeCase{"Middle", 1, 0},
                                           TakeCase{"Newest", 2, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PerformanceTracks, TheLastTrackTakenLeavesNoCurrentTrack) {
    Performance p;
    p.addTrack();
    Track* only = p.tracks()[0];
    EXPECT_EQ(p.takeTrack(only), 0);
    EXPECT_TRUE(p.tracks().empty());
    EXPECT_EQ(p.currentTrack(), -1);
    expectInStep(p);
    // Here there is no playing loop to fall in step with, and the track still has to get a node
    // and become current.
    p.putTrack(only, 0);
    EXPECT_EQ(p.currentTrack(), 0);
    expectInStep(p);
}

// Replacing the tracks twice gives the project back as it was.
TEST(PerformanceTracks, ReplacedTracksComeBackUntouched) {
    Performance p;
    p.addTrack();
    p.addTrack();
    const std::vector<Track*> mine = p.tracks();
    std::vector<Track*> other{new Track(1000, 1), new Track(2000, 0), new Track(3000, 0)};
    // replaceTracks empties the vector moved into it, so the pointers are kept here to compare
    // with.
    const std::vector<Track*> others = other;

    std::vector<Track*> handedBack = p.replaceTracks(std::move(other));
    EXPECT_EQ(handedBack, mine);
    EXPECT_EQ(p.tracks(), others);
    EXPECT_EQ(p.currentTrack(), 2);
    for (const Track* t : mine) {
        EXPECT_FALSE(t->selected());
    }
    expectInStep(p);

    // Handing back what the first call returned is the whole undo: the same track objects return
    // in the same order, with the selection set again.
    handedBack = p.replaceTracks(std::move(handedBack));
    EXPECT_EQ(handedBack, others);
    EXPECT_EQ(p.tracks(), mine);
    expectInStep(p);
    for (Track* t : handedBack) {
        delete t; // out of the performance: no node plays it
    }
}

// A drawing told of each change keeps one bar per track in the list's order.
TEST(PerformanceTracks, AWatcherIsToldEveryChangeInOrder) {
    Performance p;
    Journal journal;
    p.setWatcher(&journal);
    p.addTrack();
    p.addTrack();
    p.addTrack();
    Track* middle = p.tracks()[1];
    p.setCurrentTrack(1);
    const int index = p.takeTrack(middle);
    EXPECT_EQ(journal.bars, p.tracks());
    p.putTrack(middle, index);
    EXPECT_EQ(journal.bars, p.tracks());
    std::vector<Track*> none = p.replaceTracks({new Track(1000, 0)});
    EXPECT_EQ(journal.bars, p.tracks());
    for (Track* t : none) {
        delete t;
    }
    // Adding tells the current track first and then the track, three times over; the seventh entry
    // is setCurrentTrack. Taking tells the leaving first, while the watcher still has the bar, and
    // then the new current track. Replacing sends a single leaving for all the old tracks.
    const std::vector<std::string> expected{
        "current 0", "added 0",   "current 1", "added 1", "current 2",   "added 2",   "current 1",
        "leaving",   "current 0", "current 1", "added 1", "all leaving", "current 0", "added 0"};
    EXPECT_EQ(journal.events, expected);
    // The journal is declared after the performance and so is destroyed before it; the performance
    // must not be left pointing at it.
    p.setWatcher(nullptr);
}

TEST(PerformancePause, EveryLoopStopsAndStartsInStep) {
    Performance p;
    p.addTrack();
    p.addTrack();
    p.setPaused(true);
    EXPECT_TRUE(p.paused());
    for (int i = 0; i < 20000; ++i) {
        p.synthesizer()->tick(0.0); // the fade, then stillness
    }
    // Read after the fade, because the loops still move on while they fade. 20000 ticks are more
    // than the fade takes, and the ticks below would show any movement left.
    const unsigned int still = p.tracks()[0]->nextSample();
    p.addTrack(); // a track added while paused waits with the others
    for (int i = 0; i < 1000; ++i) {
        p.synthesizer()->tick(0.0);
    }
    for (const Track* t : p.tracks()) {
        EXPECT_TRUE(t->paused());
        EXPECT_EQ(t->nextSample(), still);
    }
    p.setPaused(false);
    for (int i = 0; i < 1000; ++i) {
        p.synthesizer()->tick(0.0);
    }
    for (const Track* t : p.tracks()) {
        EXPECT_FALSE(t->paused());
        // The loops go on from the frame they stopped at. At most 20000 frames were played before
        // the stop, so the sum stays well inside the loop and needs no folding.
        EXPECT_EQ(t->nextSample(), still + 1000);
    }
}

TEST(PerformanceMix, VolumeMuteAndInstrumentAreSetOnTheTrackNamed) {
    Performance p;
    p.addTrack();
    p.addTrack();
    Track& first = *p.tracks()[0];
    p.setVolumeDb(first, -9.0f);
    p.setMuted(first, true);
    p.setInstrumentID(first, 1);
    EXPECT_EQ(first.volumeDb(), -9.0f);
    EXPECT_TRUE(first.muted());
    EXPECT_EQ(first.instrumentID(), 1u);
    const Track& second = *p.tracks()[1];
    // The second track was not touched, so these are the values a new track starts with.
    EXPECT_EQ(second.volumeDb(), 0.0f);
    EXPECT_FALSE(second.muted());
    EXPECT_EQ(second.instrumentID(), 0u);
}

TEST(PerformanceMix, AMixTextSetsEveryTrackAndOneThatDoesNotReadChangesNone) {
    Performance p;
    p.addTrack();
    p.addTrack();
    // Tracks are separated by semicolons and taken in list order; each gives its volume in
    // decibels and then 1 for muted or 0 for not.
    EXPECT_TRUE(p.applyMix("-6,0;3,1"));
    EXPECT_EQ(p.tracks()[0]->volumeDb(), -6.0f);
    EXPECT_FALSE(p.tracks()[0]->muted());
    EXPECT_EQ(p.tracks()[1]->volumeDb(), 3.0f);
    EXPECT_TRUE(p.tracks()[1]->muted());
    // The second part would read by itself, but the first has no number for its volume, so the
    // whole text is refused before either track is changed.
    EXPECT_FALSE(p.applyMix("loud;1,1"));
    EXPECT_EQ(p.tracks()[0]->volumeDb(), -6.0f);
    EXPECT_TRUE(p.tracks()[1]->muted());
}

} // namespace
