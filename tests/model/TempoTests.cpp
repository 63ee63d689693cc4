/*
 * Checks the arithmetic that ties a loop's length in frames to its beats and tempo, and what
 * happens to the notes when that length changes. The retiming, doubling and halving tests mostly
 * start from one shared four-note loop and compare whole frames, so an error of a single frame in
 * rounding or folding shows. Other tests exchange a track's content with content held at its side,
 * read tempo keys that may be absent, and derive a tempo from tap times.
 */
#include "model/Tempo.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct LoopCase {
    double bpm;
    int beats;
    unsigned int frames;
};

class LoopFrames : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopFrames, ALoopLastsItsBeatsAtTheTempoRoundedToAFrame) {
    const LoopCase c = GetParam();
    EXPECT_EQ(tempo::loopFrames(c.bpm, c.beats, 44100.0), c.frames);
}

// The length is beats * 60 / bpm * rate: 8 beats at 120 last 4 seconds, so 176400 frames. At 137
// the product is about 154510.95 and has to become 154511; cutting off the fraction would lose a
// frame.
INSTANTIATE_TEST_SUITE_P(Tempi, LoopFrames,
                         ::testing::Values(LoopCase{120.0, 8, 176400}, LoopCase{90.0, 8, 235200},
                                           LoopCase{300.0, 1, 8820}, LoopCase{30.0, 64, 5644800},
                                           LoopCase{137.0, 8, 154511}, LoopCase{120.0, 3, 66150}));

TEST(TempoRange, TempoAndBeatsAreClampedAndNoNumberReadsAsTheDefault) {
    EXPECT_EQ(tempo::clampBpm(10.0), 30.0);
    EXPECT_EQ(tempo::clampBpm(1000.0), 300.0);
    EXPECT_EQ(tempo::clampBpm(97.5), 97.5);
    // NaN compares false with both limits, so an ordinary clamp would pass it through; it has to
    // be caught separately.
    EXPECT_EQ(tempo::clampBpm(std::numeric_limits<double>::quiet_NaN()), 120.0);
    EXPECT_EQ(tempo::clampBeats(0), 1);
    EXPECT_EQ(tempo::clampBeats(65), 64);
    EXPECT_EQ(tempo::bpmOfLoop(176400, 8, 44100.0), 120.0);
    EXPECT_EQ(tempo::bpmOfLoop(235200, 8, 44100.0), 90.0);
    // The loop's length is the divisor when a tempo is derived, so a loop of no frames gives the
    // default instead.
    EXPECT_EQ(tempo::bpmOfLoop(0, 8, 44100.0), 120.0);
}

// The third note starts on the last frame and stops at 999, across the loop's end; the fourth
// starts past the midpoint, 88200. Together they exercise the edges that stretching and halving
// have to handle.
tempo::LoopNotes someNotes() {
    tempo::LoopNotes loop;
    loop.duration = 176400;
    loop.notes = {Note(0, 1000, 440.0, 1.0), Note(22050, 23050, 220.0, 0.5),
                  Note(176399, 999, 330.0, 0.25), Note(100001, 101001, 110.0, 0.75)};
    return loop;
}

// The factor is the old tempo over the new, here 4/3. Stop 23050 becomes 30733.33 and rounds down;
// start 176399 becomes 235198.67 and rounds up to 235199, still one frame inside the new duration,
// so it does not fold.
TEST(Retiming, SlowerStretchesEveryNoteAndKeepsPitchAndStrength) {
    const tempo::LoopNotes loop = tempo::retimed(someNotes(), 120.0 / 90.0);
    EXPECT_EQ(loop.duration, 235200u);
    ASSERT_EQ(loop.notes.size(), 4u);
    EXPECT_EQ(loop.notes[0].startTime(), 0u);
    EXPECT_EQ(loop.notes[1].startTime(), 29400u);
    EXPECT_EQ(loop.notes[1].stopTime(), 30733u);
    EXPECT_EQ(loop.notes[2].startTime(), 235199u);
    EXPECT_EQ(loop.notes[3].startTime(), 133335u);
    EXPECT_EQ(loop.notes[1].frequency(), 220.0);
    EXPECT_EQ(loop.notes[1].amplitude(), 0.5);
}

// Duration and note positions are rounded separately, so a start inside the old loop can land
// exactly on the new duration, which is one past the last valid frame.
TEST(Retiming, ANoteRoundedOntoTheLoopsEndFoldsToItsStart) {
    tempo::LoopNotes loop;
    loop.duration = 10;
    loop.notes = {Note(9, 9, 440.0, 1.0)};
    const tempo::LoopNotes faster = tempo::retimed(loop, 0.96); // 9.6 -> 10 frames, 8.64 -> 9
    EXPECT_EQ(faster.duration, 10u);
    EXPECT_EQ(faster.notes[0].startTime(), 9u);
    const tempo::LoopNotes tight = tempo::retimed(loop, 0.5); // 5 frames, 4.5 -> 5: folds
    EXPECT_EQ(tight.duration, 5u);
    EXPECT_EQ(tight.notes[0].startTime(), 0u);
}

// The stretch comes first: its rounding errs by at most half a frame, which the factor 3/4 then
// shrinks to at most 0.375, so the second rounding recovers the frame. For example 100001 goes to
// 133335, back to 100001.25, and ends at 100001. Shrinking first could merge neighbouring frames
// and lose them for good.
TEST(Retiming, NinetyAndBackToOneTwentyGivesEveryFrameBackExactly) {
    const tempo::LoopNotes start = someNotes();
    const tempo::LoopNotes back = tempo::retimed(tempo::retimed(start, 120.0 / 90.0), 90.0 / 120.0);
    EXPECT_EQ(back.duration, start.duration);
    ASSERT_EQ(back.notes.size(), start.notes.size());
    for (std::size_t i = 0; i < start.notes.size(); ++i) {
        EXPECT_EQ(back.notes[i].startTime(), start.notes[i].startTime()) << i;
        EXPECT_EQ(back.notes[i].stopTime(), start.notes[i].stopTime()) << i;
    }
}

TEST(LoopLength, DoublingCopiesTheNotesIntoTheSecondHalf) {
    const tempo::LoopNotes loop = tempo::doubled(someNotes());
    EXPECT_EQ(loop.duration, 352800u);
    ASSERT_EQ(loop.notes.size(), 8u);
    // The copies follow the four originals in the same order, so index 5 is the copy of note 1.
    EXPECT_EQ(loop.notes[5].startTime(), 22050u + 176400u);
    EXPECT_EQ(loop.notes[5].frequency(), 220.0);
    EXPECT_EQ(loop.notes[6].startTime(), 176399u + 176400u);
    EXPECT_EQ(loop.notes[6].stopTime(), 999u + 176400u);
}

// Notes of the second half are moved, not dropped: starts from 88200 on lose 88200, so 176399
// becomes 88199 and 100001 becomes 11801. List order is kept, which is why the indices still
// match.
TEST(LoopLength, HalvingFoldsTheSecondHalfsNotesIntoTheFirst) {
    const tempo::LoopNotes loop = tempo::halved(someNotes());
    EXPECT_EQ(loop.duration, 88200u);
    ASSERT_EQ(loop.notes.size(), 4u);
    EXPECT_EQ(loop.notes[1].startTime(), 22050u);
    EXPECT_EQ(loop.notes[2].startTime(), 176399u - 88200u);
    EXPECT_EQ(loop.notes[3].startTime(), 100001u - 88200u);
}

TEST(TrackContentSwap, ATrackTakesTheSidesNotesAndTheSideKeepsTheTracksOwn) {
    Track track(1000, 0);
    track.addNote(100, 200, 440.0, 1.0);
    const Note* mine = track.noteAt(0);
    track.setNextSample(900);
    TrackContent side(500, {Note(50, 60, 220.0, 0.5), Note(10, 20, 110.0, 0.5)});
    track.prepareSwap(side);
    // Read after prepareSwap, so the rise checked below is due to swapContent itself.
    const unsigned long before = track.schedule().version();
    track.swapContent(side);
    EXPECT_EQ(track.duration(), 500u);
    // 900 % 500 = 400.
    EXPECT_EQ(track.nextSample(), 400u) << "the playhead folds into the shorter loop";
    ASSERT_EQ(track.numNotes(), 2u);
    // The track keeps the notes in the order given, so index 0 is the one starting at 50 even
    // though the schedule lists 10 first.
    EXPECT_EQ(track.noteAt(0)->frequency(), 220.0);
    ASSERT_EQ(track.schedule().size(), 2u);
    EXPECT_EQ(track.schedule()[0].startTime, 10u) << "the schedule is sorted";
    EXPECT_GT(track.schedule().version(), before);
    EXPECT_EQ(side.duration(), 1000u);
    ASSERT_EQ(side.numNotes(), 1u);
    EXPECT_EQ(&side.noteAt(0), mine) << "the same note object comes back";

    track.prepareSwap(side);
    track.swapContent(side);
    EXPECT_EQ(track.noteAt(0), mine);
    EXPECT_EQ(track.duration(), 1000u);
    EXPECT_EQ(track.schedule()[0].note, mine);
}

} // namespace

namespace {

// An empty optional stands for a key the file lacks. The beats are 64 bits wide so that a stored
// number too large for int reaches the clamp intact.
struct StoredCase {
    const char* name;
    std::optional<double> bpm;
    std::optional<std::int64_t> beats;
    unsigned int firstLoop;
    double readBpm;
    int readBeats;
};

class StoredTempo : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredTempo, AFilesKeysReadAsTheProjectsTempo) {
    const StoredCase c = GetParam();
    const tempo::ProjectTempo read = tempo::stored(c.bpm, c.beats, c.firstLoop, 44100.0);
    EXPECT_DOUBLE_EQ(read.bpm, c.readBpm);
    EXPECT_EQ(read.beats, c.readBeats);
}

// Missing beats read as 8, and a missing tempo is derived from the first loop: 176400 frames are 4
// seconds, so 4 beats give 60. With 100 frames the result would be 211680, clamped to 300. A
// stored tempo wins over the loop's length. The last case also guards the order of clamping and
// narrowing: 1000000000000 cut to 32 bits first would turn negative and read as 1, not 64.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredTempo,
    ::testing::Values(StoredCase{"OldFourSecondLoops", {}, {}, 176400, 120.0, 8},
                      StoredCase{"OldLongerLoops", {}, {}, 235200, 90.0, 8},
                      StoredCase{"OldEmptyProject", {}, {}, 0, 120.0, 8},
                      StoredCase{"OldTooShortLoop", {}, {}, 100, 300.0, 8},
                      StoredCase{"BothKeys", 97.5, 4, 176400, 97.5, 4},
                      StoredCase{"OnlyBeats", {}, 4, 176400, 60.0, 4},
                      StoredCase{"OnlyTempo", 90.0, {}, 176400, 90.0, 8},
                      StoredCase{"OutOfRange", 1000.0, -3, 176400, 300.0, 1},
                      StoredCase{"TooManyBeats", 20.0, 1000000000000, 176400, 30.0, 64}),
    [](const ::testing::TestParamInfo<StoredCase>& test) { return std::string(test.param.name); });

} // namespace

namespace {

struct TapCase {
    const char* name;
    std::vector<double> taps;
    std::optional<double> bpm;
};

class TappedTempo : public ::testing::TestWithParam<TapCase> {};

TEST_P(TappedTempo, IsTheMedianIntervalOfTheLastTaps) {
    const TapCase& c = GetParam();
    tempo::TapTempo tapper;
    for (double at : c.taps) {
        tapper.tap(at);
    }
    // Stops the test on a mismatch, so the dereference below happens only when both hold a value.
    ASSERT_EQ(tapper.bpm().has_value(), c.bpm.has_value());
    if (c.bpm) {
        EXPECT_NEAR(*tapper.bpm(), *c.bpm, 1e-9);
    }
}

// The late tap gives intervals 0.6, 0.6, 0.8, 0.6: the median 0.6 means 100, where the mean would
// give about 92.3. A gap of 2.5 seconds discards the earlier taps, so three taps after it are
// again too few.
INSTANTIATE_TEST_SUITE_P(
    Taps, TappedTempo,
    ::testing::Values(TapCase{"ThreeTapsAreTooFew", {0.0, 0.5, 1.0}, std::nullopt},
                      TapCase{"FourEvenTaps", {0.0, 0.5, 1.0, 1.5}, 120.0},
                      TapCase{"OneLateTapDoesNotPullTheMedian", {0.0, 0.6, 1.2, 2.0, 2.6}, 100.0},
                      TapCase{"APauseStartsAfresh", {0.0, 0.5, 1.0, 3.5, 4.25, 5.0}, std::nullopt},
                      TapCase{"AfterAPauseFourMore", {0.0, 0.5, 3.0, 3.75, 4.5, 5.25}, 80.0},
                      TapCase{"TooFastIsClamped", {0.0, 0.1, 0.2, 0.3}, 300.0}),
    [](const ::testing::TestParamInfo<TapCase>& test) { return std::string(test.param.name); });

} // namespace

namespace {

TEST(LoopLength, ALoopTooLongOrTooFullDoesNotDouble) {
    tempo::LoopNotes loop = someNotes();
    EXPECT_TRUE(tempo::doubles(loop, 8));
    EXPECT_FALSE(tempo::doubles(loop, 7)) << "four notes twice are more than seven";
    // Twice 2147483648 is 2^32, one more than a 32-bit frame count can hold; twice 2147483647
    // still fits.
    loop.duration = 2147483648u;
    EXPECT_FALSE(tempo::doubles(loop, 4096));
    loop.duration = 2147483647u;
    EXPECT_TRUE(tempo::doubles(loop, 4096));
}

TEST(Retiming, AFramePastWhatATrackCountsStopsAtTheLast) {
    EXPECT_EQ(tempo::scaled(4000000000u, 10.0), 4294967295u);
    EXPECT_EQ(tempo::scaled(4000000000u, 0.5), 2000000000u);
}

} // namespace
