// The glue between the session and the playing project, with a real peer in
// a network namespace of its own: a peer's tempo sweep re-times the project
// a few times, ending on its last tempo, and loops joined a beat or more off
// the grid wait, still, until the session comes round to their place.

#include "app/LinkFollower.h"
#include "link/LinkSession.h"
#include "link/LoopPhase.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stk/Stk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace {

#define SKIP_OUTSIDE_A_NAMESPACE()                                                                 \
    do {                                                                                           \
        if (const char* why = std::getenv("BRINDOVA_NO_NETNS")) {                                  \
            GTEST_SKIP() << "no network namespace for the peers: " << why;                         \
        }                                                                                          \
        if (std::getenv("BRINDOVA_IN_NETNS") == nullptr) {                                         \
            GTEST_SKIP() << "run under scripts/with-netns.sh, so Link stays off the network";      \
        }                                                                                          \
    } while (false)

// Runs the event loop (the follower's looks) until `done` or `ms` pass.
bool spinUntil(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

class Following : public testing::Test {
protected:
    void SetUp() override {
        stk::Stk::setSampleRate(44100.0);
        m_performance.addTrack();
    }
    Track& loop() { return *m_performance.tracks()[0]; }

    Performance m_performance;
    LinkFollower m_follower{m_performance};
};

TEST_F(Following, APeersSweepRetimesTheProjectAFewTimesEndingOnItsLastTempo) {
    SKIP_OUTSIDE_A_NAMESPACE();
    LinkSession peer(120.0);
    peer.setEnabled(true);
    m_follower.setEnabled(true);
    ASSERT_TRUE(
        spinUntil(5000, [&] { return peer.peers() == 1 && m_follower.session().peers() == 1; }));
    ASSERT_TRUE(spinUntil(1000, [&] { return std::abs(m_performance.bpm() - 120.0) < 0.005; }));

    // 120 to 180 in sixty steps of 10 ms.
    std::set<double> tempos;
    for (int bpm = 121; bpm <= 180; ++bpm) {
        peer.setTempo(double(bpm));
        spinUntil(10, [] { return false; });
        tempos.insert(m_performance.bpm());
    }
    EXPECT_TRUE(spinUntil(1000, [&] {
        tempos.insert(m_performance.bpm());
        return std::abs(m_performance.bpm() - 180.0) < 0.005;
    })) << m_performance.bpm();
    EXPECT_LE(tempos.size(), 10u) << "at most one re-timing every 100 ms of the 600 ms sweep";
    // Each re-timing rounds to a frame.
    EXPECT_NEAR(double(loop().duration()), double(tempo::loopFrames(180.0, 8, 44100.0)), 3.0);
}

TEST_F(Following, LoopsJoinedOffTheGridWaitStillUntilTheSessionComesRoundToThem) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_follower.setEnabled(true);
    LinkSession& session = m_follower.session();
    // Playing on, half a bar off the grid, as the audio thread finds them.
    const unsigned int duration = loop().duration();
    const double phase = session.phaseHeard(8, 0.0);
    const unsigned int place = loopphase::moved(
        0, loopphase::framesOf(std::fmod(phase + 4.0, 8.0), duration, 8), duration);
    loop().setNextSample(place);
    session.beforeBuffer(*m_performance.synthesizer(), 256);
    ASSERT_TRUE(spinUntil(200, [&] { return m_performance.paused(); }));
    EXPECT_EQ(loop().nextSample(), place);

    // Half a bar at 120 is two seconds.
    ASSERT_TRUE(spinUntil(3000, [&] { return !m_performance.paused(); }));
    EXPECT_EQ(loop().nextSample(), place) << "the loops never jump while they wait";
    const double off =
        loopphase::beatsOff(loopphase::beatOf(place, duration, 8), session.phaseHeard(8, 0.0), 8);
    // Within a look and a half (15 ms, 0.03 beats) ahead of their place;
    // the audio thread then sets them on it to the frame.
    EXPECT_NEAR(off, 0.0, 0.05);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
