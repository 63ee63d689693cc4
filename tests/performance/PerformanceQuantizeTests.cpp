/*
 * Checks that notes land on the grid, both while they are played in and when a finished track is
 * moved onto it. For a played note the test works backwards: from the frame the performer should
 * have heard it finds the playhead, sets it, inserts a note and compares the stored start. Each
 * grid case runs with and without latency compensation and must give the same stored frame. A
 * finished track is quantized into a separate content, which is then swapped in.
 */
#include "audio/AudioStream.h"
#include "model/NotePlacement.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "performance/Performance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <stk/Stk.h>

namespace {

// Opens without any device, so that insertNote has a latency to count back by while nothing moves
// the playhead the test has set.
class LatencyOnlyStream : public AudioStream {
public:
    explicit LatencyOnlyStream(unsigned int latency) : m_latency(latency) {}
    bool open(Synthesizer* /*root*/) override { return true; }
    unsigned int outputLatencyFrames() const override { return m_latency; }

private:
    unsigned int m_latency;
};

constexpr unsigned int kLatency = 3000;
constexpr unsigned int kLoop = 176400; // 8 beats at 120: a beat is 22050 frames

// Where the performer heard the loop, the grid, and the frame the note is stored at.
struct GridCase {
    const char* name;
    tempo::Grid grid;
    unsigned int heard;
    // Steps that are not whole frames are rounded: the third 1/16 step is 3 * 5512.5 = 16537.5,
    // stored as 16538. When the nearest step is the loop's end, the note is stored at 0, since
    // frame 176400 is the start of the next round.
    unsigned int stored;
};

// GoogleTest needs a distinct name for each case, so the flag goes into it:
// QuarterJustBeforeCompensated and QuarterJustBeforeUncompensated.
std::string caseName(const ::testing::TestParamInfo<std::tuple<GridCase, bool>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "Compensated" : "Uncompensated");
}

class QuantizedNote : public ::testing::TestWithParam<std::tuple<GridCase, bool>> {};

TEST_P(QuantizedNote, IsStoredAtTheGridStepNearestWhereItWasHeard) {
    const auto& [c, compensated] = GetParam();
    // STK keeps one sample rate for the whole process, so it is fixed before the loop is made; the
    // frames in the table hold for 44100 alone.
    stk::Stk::setSampleRate(44100.0);
    Performance p;
    // The stream reports its latency in the uncompensated cases as well, so a latency applied with
    // compensation off would shift the stored frame.
    ASSERT_TRUE(p.play(std::make_unique<LatencyOnlyStream>(kLatency)));
    p.setLatencyCompensation(compensated);
    p.setGrid(c.grid);
    p.addTrack();
    Track& track = *p.tracks()[0];
    ASSERT_EQ(track.duration(), kLoop);
    // The playhead from which the note is placed at `heard`: compensated it
    // is heard `kLatency` behind, uncompensated it goes a lead ahead.
    const unsigned int playhead = compensated ? (c.heard + kLatency) % kLoop
                                              : (c.heard + kLoop - noteplacement::kLead) % kLoop;
    // Both sums are folded into the loop. For OffAtTheEnd, compensated, 176399 + 3000 = 179399
    // folds to 2999. The other sum adds the loop before taking off the lead, so that the unsigned
    // result does not wrap below zero when the heard frame is less than the lead.
    track.setNextSample(playhead);
    Note* note = p.insertNote(track, 69);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->startTime(), c.stored);
    // The stop folds on its own and may lie before the start: a note stored at 176399 stops at
    // 999.
    EXPECT_EQ(note->stopTime(), (c.stored + 1000) % kLoop);
    EXPECT_NEAR(note->frequency(), 440.0, 1e-6);
    p.stop();
}

// Steps: 1/4 22050, 1/8 11025, 1/16 5512.5, 1/32 2756.25, 1/8T 7350, 1/16T 3675.
INSTANTIATE_TEST_SUITE_P(
    Grids, QuantizedNote,
    ::testing::Combine(
        ::testing::Values(
            GridCase{"OffKeepsTheHeardFrame", tempo::Grid::Off, 22049, 22049},
            GridCase{"OffAtTheEnd", tempo::Grid::Off, kLoop - 1, kLoop - 1},
            GridCase{"QuarterJustBefore", tempo::Grid::Quarter, 22049, 22050},
            GridCase{"QuarterJustAfter", tempo::Grid::Quarter, 22051, 22050},
            GridCase{"QuarterHalfwayMinusOne", tempo::Grid::Quarter, 11024, 0},
            GridCase{"QuarterAtTheEndFolds", tempo::Grid::Quarter, kLoop - 10, 0},
            GridCase{"EighthJustBefore", tempo::Grid::Eighth, 11024, 11025},
            GridCase{"EighthJustAfter", tempo::Grid::Eighth, 11026, 11025},
            GridCase{"EighthAtTheEndFolds", tempo::Grid::Eighth, kLoop - 1, 0},
            GridCase{"SixteenthJustBefore", tempo::Grid::Sixteenth, 5512, 5513},
            GridCase{"SixteenthJustAfter", tempo::Grid::Sixteenth, 5514, 5513},
            GridCase{"SixteenthThird", tempo::Grid::Sixteenth, 16537, 16538},
            GridCase{"SixteenthAtTheEndFolds", tempo::Grid::Sixteenth, kLoop - 2000, 0},
            GridCase{"ThirtySecondJustBefore", tempo::Grid::ThirtySecond, 2755, 2756},
            GridCase{"ThirtySecondJustAfter", tempo::Grid::ThirtySecond, 2758, 2756},
            GridCase{"ThirtySecondAtTheEndFolds", tempo::Grid::ThirtySecond, kLoop - 1000, 0},
            GridCase{"ThirtySecondBeforeTheLastStep", tempo::Grid::ThirtySecond, kLoop - 2000,
                     kLoop - 2756},
            GridCase{"EighthTripletJustBefore", tempo::Grid::EighthTriplet, 7349, 7350},
            GridCase{"EighthTripletJustAfter", tempo::Grid::EighthTriplet, 7351, 7350},
            GridCase{"EighthTripletAtTheEndFolds", tempo::Grid::EighthTriplet, kLoop - 3000, 0},
            GridCase{"SixteenthTripletJustBefore", tempo::Grid::SixteenthTriplet, 3674, 3675},
            GridCase{"SixteenthTripletJustAfter", tempo::Grid::SixteenthTriplet, 3676, 3675},
            GridCase{"SixteenthTripletAtTheEndFolds", tempo::Grid::SixteenthTriplet, kLoop - 1, 0}),
        ::testing::Bool()),
    caseName);

TEST(QuantizeTrack, MovesEveryNoteOntoTheGridAndKeepsItsLength) {
    stk::Stk::setSampleRate(44100.0);
    Performance p;
    p.setGrid(tempo::Grid::Eighth);
    p.addTrack();
    Track& track = *p.tracks()[0];
    track.addNote(11000, 12000, 440.0, 1.0);
    // Its length is 100 frames to the end plus 400 after it. The start moves to 176400, which is
    // 0, so the stop has to become 500.
    track.addNote(kLoop - 100, 400, 220.0, 0.5); // its block runs over the loop's end
    // The grid comes from the performance, so it is set before this call. The moved notes arrive
    // in a content of their own and have to be swapped in before the track is looked at.
    std::unique_ptr<TrackContent> side = p.quantized(track);
    p.swapContent(track, *side);
    ASSERT_EQ(track.numNotes(), 2u);
    EXPECT_EQ(track.noteAt(0)->startTime(), 11025u);
    EXPECT_EQ(track.noteAt(0)->stopTime(), 12025u);
    EXPECT_EQ(track.noteAt(1)->startTime(), 0u);
    EXPECT_EQ(track.noteAt(1)->stopTime(), 500u);
    EXPECT_EQ(track.noteAt(1)->amplitude(), 0.5);
}

TEST(QuantizeTrack, TheGridsCycleInOrderAndNameThemselves) {
    tempo::Grid grid = tempo::Grid::Off;
    std::string names;
    // One step more than there are grids, so that the names also show the last one leading back to
    // off.
    for (int i = 0; i < 8; ++i) {
        names += std::string(tempo::gridName(grid)) + " ";
        grid = tempo::nextGrid(grid);
    }
    EXPECT_EQ(names, "off 1/4 1/8 1/16 1/32 1/8T 1/16T off ");
}

} // namespace
