// Real Link peers on one machine, in a network namespace of their own
// (scripts/with-netns.sh), so that their discovery stays on loopback: they
// find each other and share a tempo, and the session's grid is laid under
// the loops once a buffer, at the time the buffer is heard.

#include "link/LinkSession.h"
#include "link/LoopPhase.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <stk/Stk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

constexpr double kRate = 44100.0;

#define SKIP_OUTSIDE_A_NAMESPACE()                                                                 \
    do {                                                                                           \
        if (const char* why = std::getenv("BRINDOVA_NO_NETNS")) {                                  \
            GTEST_SKIP() << "no network namespace for the peers: " << why;                         \
        }                                                                                          \
        if (std::getenv("BRINDOVA_IN_NETNS") == nullptr) {                                         \
            GTEST_SKIP() << "run under scripts/with-netns.sh, so Link stays off the network";      \
        }                                                                                          \
    } while (false)

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(LinkPeers, TwoPeersFindEachOtherAndAgreeOnTheTempo) {
    SKIP_OUTSIDE_A_NAMESPACE();
    LinkSession first(120.0);
    LinkSession second(90.0);
    first.setEnabled(true);
    second.setEnabled(true);
    ASSERT_TRUE(
        within(std::chrono::seconds(5), [&] { return first.peers() == 1 && second.peers() == 1; }));
    ASSERT_TRUE(
        within(std::chrono::seconds(2),
               [&] { return std::abs(first.tempo() - second.tempo()) < LinkSession::kSameTempo; }))
        << first.tempo() << " against " << second.tempo();

    first.setTempo(133.0);
    EXPECT_TRUE(within(std::chrono::seconds(1), [&] {
        return std::abs(second.tempo() - 133.0) < LinkSession::kSameTempo;
    })) << second.tempo();
    second.setEnabled(false);
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return first.peers() == 0; }));
}

// A project of one playing eight-beat loop at 120, alone in a session.
class LinkGrid : public testing::Test {
protected:
    void SetUp() override {
        stk::Stk::setSampleRate(kRate);
        m_session.setProject(m_performance.bpm(), m_performance.beats());
    }
    Track& loop() { return *m_performance.tracks()[0]; }
    // The loop's place in the bar, in beats, against the session's phase
    // for the frame heard now: how far the grid is off it.
    double beatsOff(double aheadMs = 0.0) const {
        const Track& track = *m_performance.tracks()[0];
        return loopphase::beatsOff(loopphase::beatOf(track.nextSample(), track.duration(), 8),
                                   m_session.phaseHeard(8, aheadMs), 8);
    }
    void buffer() { m_session.beforeBuffer(*m_performance.synthesizer(), 256); }

    Performance m_performance;
    LinkSession m_session{120.0};
};

class LoopStartingWhileJoined : public LinkGrid,
                                public testing::WithParamInterface<unsigned int> {};

TEST_P(LoopStartingWhileJoined, StartsOnTheSessionsGridAtTheTimeItIsHeard) {
    SKIP_OUTSIDE_A_NAMESPACE();
    const unsigned int latency = GetParam();
    m_session.setOutputLatency(latency);
    m_session.setEnabled(true);
    buffer(); // nothing plays yet
    m_performance.addTrack();
    buffer();
    // Within a millisecond (a fiftieth of a beat at 120) of the heard time's grid.
    EXPECT_NEAR(beatsOff(), 0.0, 0.02) << "the loop stands at " << loop().nextSample();
    // And not where the grid is for the frame computed now.
    if (latency > 0) {
        EXPECT_GT(std::abs(beatsOff(-1000.0 * latency / kRate)), 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputLatencies, LoopStartingWhileJoined, testing::Values(0u, 4410u));

struct JoinCase {
    const char* name;
    double beatsAhead; // of the grid, when the session is joined
    bool moved;
};

class LoopsPlayingWhenJoined : public LinkGrid, public testing::WithParamInterface<JoinCase> {};

TEST_P(LoopsPlayingWhenJoined, ShiftByLessThanABeatAndNeverByMore) {
    SKIP_OUTSIDE_A_NAMESPACE();
    const JoinCase& c = GetParam();
    m_performance.addTrack();
    m_session.setEnabled(true);
    const double phase = m_session.phaseHeard(8, 0.0);
    const unsigned int place = loopphase::moved(
        0, loopphase::framesOf(std::fmod(phase + c.beatsAhead + 8.0, 8.0), loop().duration(), 8),
        loop().duration());
    loop().setNextSample(place);
    buffer();
    if (c.moved) {
        EXPECT_NEAR(beatsOff(), 0.0, 0.02);
        EXPECT_FALSE(m_session.takeOutOfPhase());
    } else {
        EXPECT_EQ(loop().nextSample(), place);
        EXPECT_TRUE(m_session.takeOutOfPhase()) << "the main thread lets them wait";
    }
}

INSTANTIATE_TEST_SUITE_P(, LoopsPlayingWhenJoined,
                         testing::Values(JoinCase{"AQuarterBeatAhead", 0.25, true},
                                         JoinCase{"AHalfBeatBehind", -0.5, true},
                                         JoinCase{"TwoBeatsAhead", 2.0, false},
                                         JoinCase{"HalfABarOff", 4.0, false}),
                         [](const testing::TestParamInfo<JoinCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(LinkGrid, APeersTempoMovesNoLoopUntilTheProjectIsRetimedToIt) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_session.setEnabled(true);
    buffer();
    m_performance.addTrack();
    m_session.setTempo(150.0); // the project still plays at 120
    buffer();
    EXPECT_EQ(loop().nextSample(), 0u);
}

} // namespace
