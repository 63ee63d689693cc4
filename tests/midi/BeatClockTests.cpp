// The MIDI clock read from the loops' playhead, buffer by buffer as the
// audio callback renders them: every message on its exact frame, stamped
// with the moment that frame left the sound tree.

#include "audio/Synthesizer.h"
#include "audio/TrackNodes.h"
#include "midi/BeatClock.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <stk/Stk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr unsigned int kBuffer = 480; // 10 ms
constexpr std::uint64_t kBufferMicroseconds = 10000;
constexpr int kBeats = 4;
constexpr unsigned int kLoop = 96000;       // 4 beats at 120
constexpr unsigned int kPulseFrames = 1000; // a 24th of a beat
constexpr unsigned int kSixteenth = 6000;

std::uint64_t g_now = 0;
std::uint64_t fakeNow() {
    return g_now;
}

// One loop playing through a tree, each buffer told to the clock first, as
// the callback does; the clock's time moves on by exactly one buffer each.
struct Loops {
    explicit Loops(unsigned int startFrame, unsigned int duration = kLoop)
        : track(duration, 0), out(kBuffer) {
        g_now = 0;
        track.setNextSample(startFrame);
        tracknodes::hang(root, &track);
        clock.set(duration, kBeats * (duration / kLoop), true);
    }
    void play(unsigned int buffers) {
        for (unsigned int i = 0; i < buffers; ++i) {
            clock.rendering(root, kBuffer);
            root.render(out.data(), kBuffer);
            g_now += kBufferMicroseconds;
        }
    }
    std::vector<ClockMessage> sent() {
        std::vector<ClockMessage> all;
        while (const ClockMessage* message = clock.messages().front()) {
            all.push_back(*message);
            clock.messages().pop();
        }
        return all;
    }

    Track track; // outlives the tree, whose node plays it
    Synthesizer root;
    BeatClock clock{kRate, &fakeNow};
    std::vector<double> out;
};

// When the frame `played` frames after the first buffer's first left the tree.
std::uint64_t renderedAt(unsigned int played) {
    return (played / kBuffer) * kBufferMicroseconds +
           std::uint64_t(std::round(double(played % kBuffer) * 1e6 / kRate));
}

struct FromPlayhead {
    unsigned int playhead;
};

class ClockFromAnyPlayhead : public ::testing::TestWithParam<FromPlayhead> {};

TEST_P(ClockFromAnyPlayhead, StartsOnTheNextLoopsFirstFrameThenPulsesTwentyFourABeat) {
    const unsigned int from = GetParam().playhead;
    Loops loops(from);
    loops.play(500); // two and a half loops
    const std::vector<ClockMessage> sent = loops.sent();
    ASSERT_GE(sent.size(), 2u);
    const unsigned int untilStart = (kLoop - from) % kLoop;
    EXPECT_EQ(sent[0].bytes[0], ClockMessage::kStart);
    EXPECT_EQ(sent[0].renderedAt, renderedAt(untilStart));
    unsigned int pulses = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].bytes[0], ClockMessage::kClock) << i;
        EXPECT_EQ(sent[i].renderedAt, renderedAt(untilStart + pulses * kPulseFrames)) << i;
        ++pulses;
    }
    // Every pulse whose frame the buffers rendered reach, the last one's too.
    EXPECT_EQ(pulses, (500 * kBuffer - untilStart - 1) / kPulseFrames + 1);
}

INSTANTIATE_TEST_SUITE_P(BeatClock, ClockFromAnyPlayhead,
                         ::testing::Values(FromPlayhead{0}, FromPlayhead{1}, FromPlayhead{700},
                                           FromPlayhead{95999}));

struct PauseCase {
    unsigned int pausedAtBuffer;
    // Where the slave takes up again, in the song since the Start: 199 waits
    // for the next loop, 200 pauses on its first frame, which the fade plays.
    unsigned int sixteenth;
};

class ClockOverAPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(ClockOverAPause, StopsWhereThePauseBeginsAndContinuesOnTheNextSixteenth) {
    const PauseCase pause = GetParam();
    Loops loops(0);
    loops.play(pause.pausedAtBuffer);
    loops.track.setPaused(true);
    loops.play(50);
    const unsigned int held = loops.track.nextSample();
    loops.track.setPaused(false);
    loops.play(100);
    const std::vector<ClockMessage> sent = loops.sent();

    const unsigned int pausedFrame = pause.pausedAtBuffer * kBuffer;
    std::size_t i = 0;
    ASSERT_EQ(sent[i++].bytes[0], ClockMessage::kStart);
    unsigned int pulses = 0;
    while (i < sent.size() && sent[i].bytes[0] == ClockMessage::kClock) {
        ++pulses;
        ++i;
    }
    EXPECT_EQ(pulses, (pausedFrame - 1) / kPulseFrames + 1) << "one for each frame played";
    ASSERT_LT(i, sent.size());
    EXPECT_EQ(sent[i].bytes[0], ClockMessage::kStop);
    EXPECT_EQ(sent[i].renderedAt, pause.pausedAtBuffer * kBufferMicroseconds);
    ++i;

    // Taken up on the next sixteenth after the frame the fade left the loop at.
    const unsigned int inLoop = held % kLoop;
    const unsigned int next = (inLoop + kSixteenth - 1) / kSixteenth * kSixteenth;
    const std::uint64_t resumedAt = (pause.pausedAtBuffer + 50) * kBufferMicroseconds;
    const std::uint64_t expectedAt = resumedAt + renderedAt(next - inLoop);
    ASSERT_LE(i + 3, sent.size());
    EXPECT_EQ(sent[i].bytes[0], ClockMessage::kSongPosition);
    EXPECT_EQ(sent[i].size, 3);
    EXPECT_EQ(unsigned(sent[i].bytes[1]) | unsigned(sent[i].bytes[2]) << 7, pause.sixteenth);
    EXPECT_EQ(sent[i + 1].bytes[0], ClockMessage::kContinue);
    EXPECT_EQ(sent[i + 2].bytes[0], ClockMessage::kClock);
    for (std::size_t k = i; k < i + 3; ++k) {
        EXPECT_EQ(sent[k].renderedAt, expectedAt) << k;
    }
    for (std::size_t k = i + 3; k < sent.size(); ++k) {
        EXPECT_EQ(sent[k].bytes[0], ClockMessage::kClock) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(BeatClock, ClockOverAPause,
                         ::testing::Values(PauseCase{100, 9}, PauseCase{300, 25},
                                           PauseCase{199, 16}, PauseCase{200, 17}));

// A loop twice as long as the project's (doubled) counts the beat of the
// project's loop: the pulses run on evenly over its middle.
TEST(BeatClockOfADoubledLoop, PulsesRunOnEvenlyOverItsMiddle) {
    Loops loops(0, 2 * kLoop);
    loops.play(450);
    const std::vector<ClockMessage> sent = loops.sent();
    ASSERT_EQ(sent.front().bytes[0], ClockMessage::kStart);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].bytes[0], ClockMessage::kClock);
        EXPECT_EQ(sent[i].renderedAt, renderedAt(unsigned(i - 1) * kPulseFrames)) << i;
    }
    EXPECT_GT(sent.size(), std::size_t(2 * kLoop / kPulseFrames));
}

// Off, nothing goes out; turned on, the clock waits for a loop's first frame.
TEST(BeatClockTurnedOn, SendsNothingWhileOffAndWaitsForTheLoopsStart) {
    Loops loops(0);
    loops.clock.set(kLoop, kBeats, false);
    loops.play(150);
    EXPECT_TRUE(loops.sent().empty());
    loops.clock.set(kLoop, kBeats, true);
    loops.play(200);
    const std::vector<ClockMessage> sent = loops.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].bytes[0], ClockMessage::kStart);
    EXPECT_EQ(sent[0].renderedAt, renderedAt(kLoop));
}

// Callbacks woken late now and then (a busy machine) move no pulse off the
// frames their buffers hold by more than a small share of the lateness.
TEST(BeatClockOfLateCallbacks, KeepsItsPulsesNearTheirFrames) {
    Loops loops(0);
    std::uint64_t buffersBegan = 0;
    for (unsigned int buffer = 0; buffer < 500; ++buffer) {
        const std::uint64_t late = buffer % 7 == 3 ? 5000 : buffer % 5 == 1 ? 2000 : 0;
        g_now = buffersBegan + late;
        loops.clock.rendering(loops.root, kBuffer);
        loops.root.render(loops.out.data(), kBuffer);
        buffersBegan += kBufferMicroseconds;
    }
    const std::vector<ClockMessage> sent = loops.sent();
    ASSERT_GT(sent.size(), 200u);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const double off =
            double(sent[i].renderedAt) - double(renderedAt(unsigned(i - 1) * kPulseFrames));
        EXPECT_LT(std::abs(off), 1000.0) << i;
    }
}

// A setting made for another leading track (a project just put in place,
// seen before the main thread's next look) starts nothing; the right one
// starts the slave on the next loop.
TEST(BeatClockOfANewProject, StartsOnlyOnceTheSettingIsTheLoopsOwn) {
    Loops loops(0);
    loops.clock.set(2 * kLoop, 8, true);
    loops.play(250);
    EXPECT_TRUE(loops.sent().empty());
    loops.clock.set(kLoop, kBeats, true);
    loops.play(200);
    const std::vector<ClockMessage> sent = loops.sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[0], ClockMessage::kStart);
    EXPECT_EQ(sent[0].renderedAt, renderedAt(2 * kLoop));
    EXPECT_EQ(sent[2].renderedAt - sent[1].renderedAt, renderedAt(kPulseFrames));
}

// An edit that moves the playhead between buffers is no playing: no burst of
// pulses, but a Stop, and a fresh Start on the next loop's first frame.
TEST(BeatClockOverAJump, StopsAndStartsAfreshOnTheNextLoop) {
    Loops loops(0);
    loops.play(10);
    loops.track.setNextSample(60000);
    loops.play(100);
    const std::vector<ClockMessage> sent = loops.sent();
    // Start and the pulses of frames 0-4799, then the Stop where the edit fell.
    ASSERT_GE(sent.size(), 1u + 5u + 1u + 2u);
    EXPECT_EQ(sent[6].bytes[0], ClockMessage::kStop);
    EXPECT_EQ(sent[6].renderedAt, 10 * kBufferMicroseconds);
    EXPECT_EQ(sent[7].bytes[0], ClockMessage::kStart);
    EXPECT_EQ(sent[7].renderedAt, renderedAt(10 * kBuffer + kLoop - 60000));
}

// A tempo change re-times the loop under the clock (each playhead to the
// same fraction of its loop), seen by the audio thread before the main
// thread's next look: the pulses go on from the old spacing to the new one
// with none lost, none doubled and no Stop.
TEST(BeatClockOverARetime, GoesOnFromTheOldSpacingToTheNewWithoutALostPulse) {
    stk::Stk::setSampleRate(kRate);
    Performance performance;
    performance.setTempo(120.0, kBeats);
    performance.addTrack();
    Synthesizer& root = *performance.synthesizer();
    g_now = 0;
    BeatClock clock(kRate, &fakeNow);
    const auto publish = [&] {
        clock.set(BeatClock::leaderFrames(root), unsigned(performance.beats()), true);
    };
    publish();
    std::vector<double> out(kBuffer);
    const auto play = [&](unsigned int buffers) {
        for (unsigned int i = 0; i < buffers; ++i) {
            clock.rendering(root, kBuffer);
            root.render(out.data(), kBuffer);
            g_now += kBufferMicroseconds;
        }
    };
    play(300); // one and a half loops
    double bpm = 90.0;
    std::vector<std::unique_ptr<TrackContent>> sides = performance.retimed(bpm);
    performance.swapContents(sides, &bpm, true);
    play(5);
    publish();
    play(400);

    std::vector<std::uint64_t> pulses;
    while (const ClockMessage* message = clock.messages().front()) {
        EXPECT_NE(message->bytes[0], ClockMessage::kStop);
        if (message->bytes[0] == ClockMessage::kClock) {
            pulses.push_back(message->renderedAt);
        }
        clock.messages().pop();
    }
    const double before = 60e6 / 120.0 / 24.0;
    const double after = 60e6 / 90.0 / 24.0;
    ASSERT_GT(pulses.size(), 200u);
    unsigned int slow = 0;
    for (std::size_t i = 1; i < pulses.size(); ++i) {
        const double gap = double(pulses[i] - pulses[i - 1]);
        EXPECT_GE(gap, before - 25.0) << i;
        EXPECT_LE(gap, after + 25.0) << i;
        slow += std::abs(gap - after) < 25.0 ? 1 : 0;
    }
    EXPECT_GT(slow, 100u) << "the new tempo's spacing";
}

} // namespace
