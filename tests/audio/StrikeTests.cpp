#include "audio/Instrument.h"
#include "audio/Instruments.h"
#include "audio/StrikeQueue.h"
#include "audio/TrackSynthesizer.h"
#include "model/NoteFrequency.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// A plain ring test: strikes come out in the order they went in, each once,
// and a full ring refuses more without losing what it holds.
struct RingCase {
    const char* name;
    int pushes;
    std::size_t accepted;
};

constexpr RingCase kRingCases[] = {
    {"none", 0, 0},
    {"one", 1, 1},
    {"a chord", 6, 6},
    {"exactly full", int(StrikeQueue::kCapacity), StrikeQueue::kCapacity},
    {"one too many", int(StrikeQueue::kCapacity) + 1, StrikeQueue::kCapacity},
    {"far too many", 3 * int(StrikeQueue::kCapacity), StrikeQueue::kCapacity},
};

class StrikeRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(StrikeRing, HandsOverEveryAcceptedStrikeOnceInOrder) {
    const RingCase& c = GetParam();
    StrikeQueue queue;
    std::size_t accepted = 0;
    for (int i = 0; i < c.pushes; ++i) {
        const bool pushed = queue.push({100.0 + i, 0.5});
        EXPECT_EQ(pushed, std::size_t(i) < c.accepted) << i;
        accepted += pushed ? 1 : 0;
    }
    EXPECT_EQ(accepted, c.accepted);
    std::vector<double> out;
    EXPECT_EQ(queue.drain([&](const Strike& s) { out.push_back(s.frequency); }), c.accepted);
    ASSERT_EQ(out.size(), c.accepted);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 100.0 + double(i));
    }
    EXPECT_EQ(queue.drain([&](const Strike&) { ADD_FAILURE() << "handed over twice"; }), 0u);
    // Drained, the ring takes a full load again.
    for (std::size_t i = 0; i < StrikeQueue::kCapacity; ++i) {
        EXPECT_TRUE(queue.push({1.0, 1.0}));
    }
}

INSTANTIATE_TEST_SUITE_P(StrikeQueue, StrikeRing, ::testing::ValuesIn(kRingCases),
                         testsupport::CaseName());

// An instrument that remembers what it was asked to play.
class Listener : public Instrument {
public:
    void noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) override {
        played.push_back({frequency, amplitude});
    }
    void noteOff(stk::StkFloat) override {}
    stk::StkFloat tick(unsigned int = 0) override { return 0.0; }
    stk::StkFrames& tick(stk::StkFrames& frames, unsigned int = 0) override { return frames; }
    std::vector<Strike> played;
};

class ListenedNode : public TrackSynthesizer {
public:
    using TrackSynthesizer::TrackSynthesizer;
    Listener* listener = nullptr;

protected:
    Instrument* makeInstrument(unsigned int id) override {
        if (id != kPluckedString) {
            return TrackSynthesizer::makeInstrument(id);
        }
        listener = new Listener;
        listener->played.reserve(256);
        return listener;
    }
};

class KeyStrikes : public ::testing::Test {
protected:
    void SetUp() override {
        instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/");
        root.addChild(node);
    }
    void TearDown() override {
        root.removeAllChildren();
        delete track;
    }
    Track* track = new Track(1000, 0);
    ListenedNode* node = new ListenedNode(track);
    Synthesizer root;
};

// The strike plays in the very next pass, at any playhead, whatever the
// schedule holds, and only once.
TEST_F(KeyStrikes, AStrikeSoundsAtTheNextPassAndNeverAgain) {
    struct Case {
        unsigned int playhead;
        int ticksBefore;
    };
    const std::array<Case, 4> cases = {{{0, 0}, {998, 3}, {999, 0}, {517, 1}}};
    track->addNote(500, 600, 220.0, 1.0); // the loop's own note
    std::size_t expected = 0;
    for (const Case& c : cases) {
        track->setNextSample(c.playhead);
        for (int i = 0; i < c.ticksBefore; ++i) {
            root.tick(0.0);
        }
        const std::size_t before = node->listener == nullptr ? 0 : node->listener->played.size();
        ASSERT_TRUE(node->strike(330.0, 0.75));
        root.tick(0.0);
        ASSERT_NE(node->listener, nullptr);
        ASSERT_EQ(node->listener->played.size(), before + 1);
        EXPECT_EQ(node->listener->played.back().frequency, 330.0);
        EXPECT_EQ(node->listener->played.back().amplitude, 0.75);
        expected = before + 1;
    }
    // A whole loop later only the scheduled note has come round again.
    for (int i = 0; i < 1000; ++i) {
        root.tick(0.0);
    }
    ASSERT_EQ(node->listener->played.size(), expected + 1);
    EXPECT_EQ(node->listener->played.back().frequency, 220.0);
}

// The stream renders whole buffers: a strike waiting when a buffer starts is
// played at its first frame, once, and one sent between buffers waits for
// the next.
TEST_F(KeyStrikes, ABufferPlaysTheStrikesWaitingWhenItStartsOnce) {
    std::vector<double> buffer(256);
    root.render(buffer.data(), 256);
    ASSERT_NE(node->listener, nullptr);
    ASSERT_TRUE(node->strike(330.0, 1.0));
    EXPECT_TRUE(node->listener->played.empty());
    root.render(buffer.data(), 256);
    ASSERT_EQ(node->listener->played.size(), 1u);
    root.render(buffer.data(), 256);
    EXPECT_EQ(node->listener->played.size(), 1u);
}

TEST_F(KeyStrikes, StrikesWaitingTogetherAreAllPlayedInOnePassInKeyOrder) {
    for (double f : {261.6, 329.6, 392.0}) {
        ASSERT_TRUE(node->strike(f, 1.0));
    }
    root.tick(0.0);
    ASSERT_NE(node->listener, nullptr);
    ASSERT_EQ(node->listener->played.size(), 3u);
    EXPECT_EQ(node->listener->played[0].frequency, 261.6);
    EXPECT_EQ(node->listener->played[2].frequency, 392.0);
}

// A track switched to an id without an instrument drops the strike, and it
// does not come back when an instrument returns.
TEST_F(KeyStrikes, ATrackWithoutAnInstrumentDropsTheStrike) {
    root.tick(0.0);
    ASSERT_NE(node->listener, nullptr);
    track->setInstrumentID(7);
    ASSERT_TRUE(node->strike(440.0, 1.0));
    root.tick(0.0);
    track->setInstrumentID(0);
    root.tick(0.0);
    EXPECT_TRUE(node->listener->played.empty());
}

// On the drum kit a strike plays the kit's sample, and one outside the kit's
// map plays nothing, as a scheduled note would.
TEST(KeyStrikesOnDrums, StrikeTheKitByItsOwnRule) {
    instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/");
    const double bass = noteFrequency(36);
    struct Case {
        double frequency;
        bool heard;
    };
    for (const Case& c : {Case{bass, true}, Case{0.5, false}, Case{40000.0, false}}) {
        Track track(4000, 1);
        Synthesizer root;
        auto* node = new TrackSynthesizer(&track);
        root.addChild(node);
        ASSERT_TRUE(node->strike(c.frequency, 1.0));
        double loudest = 0.0;
        for (int i = 0; i < 2000; ++i) {
            loudest = std::max(loudest, std::abs(root.tick(0.0)));
        }
        EXPECT_EQ(loudest > 0.01, c.heard) << c.frequency;
        root.removeAllChildren();
    }
}

} // namespace
