// The glue between the session and the playing project, with a real peer in
// a network namespace of its own: a peer's tempo sweep re-times the project
// a few times, ending on its last tempo, and loops joined a beat or more off
// the grid wait, still, until the session comes round to their place; the
// steps made before a sweep still find their notes.

#include "app/LinkFollower.h"
#include "app/PerformanceCommands.h"
#include "link/LinkSession.h"
#include "link/LoopPhase.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUndoStack>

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

TEST_F(Following, StepsMadeBeforeAPeersSweepStillUndoAndRedoTheirNotes) {
    SKIP_OUTSIDE_A_NAMESPACE();
    QUndoStack history;
    m_performance.setLatencyCompensation(false);
    history.push(new PlaceNoteCommand(m_performance, &loop(), 30011, 64));
    loop().setNextSample(100001);
    history.push(new AddNoteCommand(m_performance, &loop(), 67));
    ASSERT_EQ(loop().numNotes(), 2u);

    LinkSession peer(120.0);
    peer.setEnabled(true);
    m_follower.setEnabled(true);
    ASSERT_TRUE(
        spinUntil(5000, [&] { return peer.peers() == 1 && m_follower.session().peers() == 1; }));
    for (int bpm = 121; bpm <= 150; ++bpm) {
        peer.setTempo(double(bpm));
        spinUntil(10, [] { return false; });
    }
    ASSERT_TRUE(spinUntil(1000, [&] { return std::abs(m_performance.bpm() - 150.0) < 0.005; }));
    m_follower.setEnabled(false);
    EXPECT_EQ(history.count(), 2) << "a peer's tempo is no step of its own";
    const tempo::LoopNotes swept = tempo::notesOf(loop());

    history.undo();
    ASSERT_EQ(loop().numNotes(), 1u) << "the struck note goes from where the sweep put it";
    EXPECT_EQ(loop().noteAt(0)->startTime(), swept.notes[0].startTime());
    history.undo();
    EXPECT_EQ(loop().numNotes(), 0u);
    history.redo();
    history.redo();
    ASSERT_EQ(loop().numNotes(), 2u);
    for (unsigned int i = 0; i < 2; ++i) {
        EXPECT_EQ(loop().noteAt(i)->startTime(), swept.notes[i].startTime());
        EXPECT_EQ(loop().noteAt(i)->stopTime(), swept.notes[i].stopTime());
        EXPECT_EQ(loop().noteAt(i)->frequency(), swept.notes[i].frequency());
    }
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
