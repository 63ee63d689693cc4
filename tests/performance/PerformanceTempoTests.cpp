/*
 * Checks that the tempo and the number of beats set the length of new loops, and that a change of
 * tempo scales the loops already made. Re-timing takes two steps: retimed builds a content for
 * each track, and swapContents exchanges these and the tempo with the project's. The same call
 * with the same arguments therefore undoes the change. Starts, playheads and the schedule all have
 * to scale by the same factor.
 */
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <stk/Stk.h>

namespace {

struct TwoLoops {
    TwoLoops() {
        p.setLatencyCompensation(false);
        p.addTrack();
        p.addTrack();
        first().addNote(22050, 23050, 440.0, 1.0);
        // 100001 is not a multiple of 3, so going to 90 beats a minute has to round: 100001 * 4 /
        // 3 is 133334.67, stored as 133335.
        second().addNote(100001, 101001, 220.0, 0.5);
        first().setNextSample(44100);
        second().setNextSample(44100);
    }
    Track& first() const { return *p.tracks()[0]; }
    Track& second() const { return *p.tracks()[1]; }
    Performance p;
};

TEST(PerformanceTempo, ANewProjectMakesTodaysFourSecondLoops) {
    stk::Stk::setSampleRate(44100.0);
    Performance p;
    EXPECT_EQ(p.bpm(), 120.0);
    EXPECT_EQ(p.beats(), 8);
    p.addTrack();
    EXPECT_EQ(p.tracks()[0]->duration(), 176400u);
}

TEST(PerformanceTempo, NewLoopsFollowTheTempoAndTheBeats) {
    stk::Stk::setSampleRate(44100.0);
    Performance p;
    // Four beats at 90 last 4 * 60 / 90 seconds, or 117600 frames at 44100. The 16 beats set below
    // keep the 90 and give four times that.
    p.setTempo(90.0, 4);
    p.addTrack();
    EXPECT_EQ(p.tracks()[0]->duration(), 117600u);
    p.setBeats(16);
    p.addTrack();
    EXPECT_EQ(p.tracks()[1]->duration(), 470400u);
    EXPECT_EQ(p.tracks()[0]->duration(), 117600u) << "a made loop keeps its length";
}

TEST(PerformanceTempo, ReTimingScalesEveryTrackAndKeepsThePlayheadsInStep) {
    stk::Stk::setSampleRate(44100.0);
    TwoLoops t;
    std::vector<std::unique_ptr<TrackContent>> sides = t.p.retimed(90.0);
    double bpm = 90.0;
    t.p.swapContents(sides, &bpm, true);
    EXPECT_EQ(t.p.bpm(), 90.0);
    EXPECT_EQ(bpm, 120.0) << "the other side keeps the tempo it had";
    EXPECT_EQ(t.first().duration(), 235200u);
    EXPECT_EQ(t.second().duration(), 235200u);
    EXPECT_EQ(t.first().noteAt(0)->startTime(), 29400u);
    EXPECT_EQ(t.second().noteAt(0)->startTime(), 133335u);
    EXPECT_EQ(t.second().noteAt(0)->frequency(), 220.0);
    EXPECT_EQ(t.first().nextSample(), 58800u) << "a quarter of the loop, as before";
    EXPECT_EQ(t.second().nextSample(), 58800u);
    EXPECT_EQ(t.first().schedule()[0].startTime, 29400u) << "the audio thread's notes move too";

    // The sides now hold the old contents and bpm the old 120, so the second swap brings both back
    // without calculating anything, and no rounding can creep in.
    t.p.swapContents(sides, &bpm, true);
    EXPECT_EQ(t.p.bpm(), 120.0);
    EXPECT_EQ(t.first().duration(), 176400u);
    EXPECT_EQ(t.first().noteAt(0)->startTime(), 22050u);
    EXPECT_EQ(t.first().nextSample(), 44100u);
}

TEST(PerformanceTempo, NinetyAndBackToOneTwentyGivesTheSameProject) {
    stk::Stk::setSampleRate(44100.0);
    TwoLoops t;
    const std::string before = t.p.projectArchive();
    // bpm is this round's own copy: swapContents writes the replaced tempo into it, and the next
    // round still takes 120 from the list. On the way back 133335 * 3 / 4 is 100001.25, which
    // rounds to the first start.
    for (double bpm : {90.0, 120.0}) {
        std::vector<std::unique_ptr<TrackContent>> sides = t.p.retimed(bpm);
        t.p.swapContents(sides, &bpm, true);
    }
    EXPECT_EQ(t.p.bpm(), 120.0);
    EXPECT_EQ(t.p.projectArchive(), before);
}

TEST(PerformanceTempo, APlayheadAndItsNoteMoveTogetherToTheSlowerLoop) {
    stk::Stk::setSampleRate(44100.0);
    TwoLoops t;
    std::vector<std::unique_ptr<TrackContent>> sides = t.p.retimed(60.0);
    double bpm = 60.0;
    t.p.swapContents(sides, &bpm, true);
    // 22050 at 120 is 44100 at 60, and the playhead went from 44100 to 88200:
    // the note comes round after the rest of the loop.
    EXPECT_EQ(t.first().nextSample(), 88200u);
    // The wait doubles with the loop: 352800 - 88200 + 44100 = 308700 frames until the note,
    // against 154350 at 120.
    EXPECT_EQ(t.first().schedule()[0].startTime, 44100u);
}

} // namespace
