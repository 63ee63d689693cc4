// Where the score view puts a bar's rows and notes, and what a point of the
// bar finds there: the geometry the drawing and the mouse share.

#include "graphics/ScoreGeometry.h"
#include "graphics/ScoreLanes.h"

#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// The loop's length in frames. On a bar 800 units wide one unit is 176400 / 800 = 220.5 frames.
constexpr unsigned int kLoop = 176400;

// A track of one-frame-apart notes of these note numbers at these starts.
struct Placed {
    unsigned int start;
    unsigned int stop;
    int note;
};
// Notes are added in the order listed, and the tests below use that order as the index into the
// track's list.
void fill(Track& track, std::initializer_list<Placed> notes) {
    for (const Placed& p : notes) {
        // The track takes a frequency, not a note number, so the number is converted here. The
        // lanes must map the frequency back to the same row.
        track.addNote(p.start, p.stop, noteFrequency(p.note), 1.0);
    }
}

struct RangeCase {
    const char* what;
    std::vector<int> notes;
    int lowest;
    int highest;
};
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.what;
}

class PitchRows : public testing::TestWithParam<RangeCase> {};

// Row 0 is the lowest note and row count - 1 the highest, so the two ends fix the whole range. The
// count is checked first because an empty range would make both lookups meaningless.
TEST_P(PitchRows, AreTheWholeOctavesHoldingTheNotesWithARowToSpare) {
    Track track(kLoop, 0);
    unsigned int at = 0;
    for (int note : GetParam().notes) {
        track.addNote(at, at + 1000, noteFrequency(note), 1.0);
        at += 2000;
    }
    const ScoreLanes lanes = ScoreLanes::pitches(track);
    ASSERT_GT(lanes.count(), 0);
    EXPECT_EQ(lanes.noteOf(0), GetParam().lowest);
    EXPECT_EQ(lanes.noteOf(lanes.count() - 1), GetParam().highest);
    EXPECT_FALSE(lanes.drums());
}

// Octaves start at multiples of 12. Notes 50 and 74 lie in 48 to 59 and 72 to 83, so rows 48 to 83
// are shown. Note 60 is the bottom of its octave and would have no row beneath it, hence 48 to 71.
// Notes 0 and 127 have nothing beyond them, so the range stays at twelve rows, for 127 counted
// down from the top: 116 to 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, PitchRows,
    testing::Values(RangeCase{"an empty track shows the octave from middle C", {}, 60, 71},
                    RangeCase{"notes inside an octave show that octave", {62, 65}, 60, 71},
                    RangeCase{"a C takes in the octave below for its spare row", {60}, 48, 71},
                    RangeCase{"a B takes in the octave above", {71}, 60, 83},
                    RangeCase{"two octaves apart", {50, 74}, 48, 83},
                    RangeCase{"the lowest note keeps the octave inside the range", {0}, 0, 11},
                    RangeCase{
                        "the highest note keeps the octave inside the range", {127}, 116, 127}));

TEST(PitchRows, EverySemitoneHasARowOfItsOwnAndEachCHasItsLine) {
    Track track(kLoop, 0);
    fill(track, {{0, 1000, 60}, {2000, 3000, 67}});
    const ScoreLanes lanes = ScoreLanes::pitches(track);
    // The C at 60 draws in the octave below, so the rows start at 48: note 60 is row 12 and note
    // 67 is row 19. Note 20 lies under the first row and gets -1.
    EXPECT_EQ(lanes.rowOf(noteFrequency(67)) - lanes.rowOf(noteFrequency(60)), 7)
        << "a fifth is seven rows";
    EXPECT_TRUE(lanes.isC(lanes.rowOf(noteFrequency(60))));
    EXPECT_FALSE(lanes.isC(lanes.rowOf(noteFrequency(67))));
    EXPECT_EQ(lanes.rowOf(noteFrequency(20)), -1) << "far below the range has no row";
}

// A kit of three sounds: notes 35 and 36 strike a kick, 38 and 40 a snare,
// 42 a hi-hat; nothing else sounds.
DrumSounds threeDrums() {
    DrumSounds kit;
    // Start with every note silent, marked -1, so that only the notes assigned below strike a
    // sound.
    kit.sound.fill(-1);
    kit.sound[35] = kit.sound[36] = 0;
    kit.sound[38] = kit.sound[40] = 1;
    kit.sound[42] = 2;
    // Indexed by sound: the note that stands for each one. A lane is listed under this note
    // whichever of the sound's notes was played, so 35 appears as 36.
    kit.note = {36, 38, 42};
    // Sounds, not notes, to show when the track is empty. Sounds 0 and 1 come out as lanes 36 and
    // 38.
    kit.empty = {0, 1};
    return kit;
}

TEST(DrumLanes, OneLanePerSoundUsedLowestSoundAtTheBottom) {
    Track track(kLoop, 1);
    // The hi-hat is added first and twice, yet it must end up as a single lane above the kick:
    // lanes are ordered by sound, not by first appearance.
    fill(track, {{0, 1000, 42}, {2000, 3000, 35}, {4000, 5000, 36}, {6000, 7000, 42}});
    const ScoreLanes lanes = ScoreLanes::drums(track, threeDrums());
    EXPECT_TRUE(lanes.drums());
    EXPECT_EQ(lanes.notes(), (std::vector<int>{36, 42})) << "the kick and the hi-hat, no snare";
    EXPECT_EQ(lanes.rowOf(noteFrequency(35)), lanes.rowOf(noteFrequency(36)))
        << "two notes of one sound share its lane";
    EXPECT_EQ(lanes.rowOf(noteFrequency(50)), -1) << "a note of no sound has no lane";
    EXPECT_FALSE(lanes.isC(0)) << "drum lanes draw no octave line";
}

TEST(DrumLanes, AnEmptyTrackShowsTheKitsFirstSounds) {
    Track track(kLoop, 1);
    EXPECT_EQ(ScoreLanes::drums(track, threeDrums()).notes(), (std::vector<int>{36, 38}));
}

// A bar 800 x 100 over the loop: a strip of 16 for the label, then twelve
// rows of 84 / 12 = 7 units each.
struct HitCase {
    const char* what;
    float x;
    float y;
    int note; // index in the track's list, -1 for empty space
    // The row under the point, counted from the bottom, or nothing when the point lies outside the
    // rows. A point on empty space within the rows still has a row, with note at -1.
    std::optional<int> row;
};
void PrintTo(const HitCase& c, std::ostream* os) {
    *os << c.what;
}

class ScoreHits : public testing::TestWithParam<HitCase> {
protected:
    // Note 2 runs 3600 frames past the loop's end, so it covers about x = 771 to 800 and again 0
    // to 16.3. That is why both x = 790 and x = 10 find it in row 7.
    ScoreHits() : track(kLoop, 0) {
        // 0: D4 over frames 0 to 1000 (0 to 4.5 units); 1: E4 over the
        // second half; 2: G4 folded past the loop's end; 3: D4 again, at
        // the same place as 0 (drawn over it).
        fill(track, {{0, 1000, 62}, {88200, 176399, 64}, {170000, 180000, 67}, {0, 1000, 62}});
    }
    Track track;
};

TEST_P(ScoreHits, APointFindsTheNoteOnTopOfItOrTheRowAndFrameBelowIt) {
    // The octave C4 to B4.
    const ScoreLanes lanes = ScoreLanes::pitches(track);
    // The rows and y values in the case table hold only for these twelve rows from note 60, so a
    // change in the lanes stops the test here rather than failing each hit oddly.
    ASSERT_EQ(lanes.noteOf(0), 60);
    ASSERT_EQ(lanes.count(), 12);
    const ScoreGeometry geometry(lanes, 800.0f, 100.0f, kLoop);
    ASSERT_EQ(geometry.rollTop(), 16.0f);
    ASSERT_EQ(geometry.rowHeight(), 7.0f);
    const HitCase c = GetParam();
    // Notes 0 and 3 are equal, and the one later in the list must win as it is drawn on top. Both
    // end at about 4.5 units, but the hit area reaches further: x = 7 still finds the note and x =
    // 10 doesn't.
    EXPECT_EQ(geometry.noteAt(track, c.x, c.y), c.note);
    const auto place = geometry.placeAt(c.x, c.y);
    ASSERT_EQ(place.has_value(), c.row.has_value());
    if (place) {
        EXPECT_EQ(place->row, *c.row);
        // The frame is cut down to a whole number: x = 7 gives 1543.5 and so 1543. Working in
        // double keeps the product from being rounded as a float.
        EXPECT_EQ(place->frame, unsigned(double(c.x) * kLoop / 800.0));
    }
}

// Row r (C4 = 0, D4 = 2) spans y from 100 - 7 (r + 1) to 100 - 7 r.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreHits,
    testing::Values(HitCase{"the later of two equal notes is on top", 2.0f, 82.0f, 3, 2},
                    HitCase{"a short note is hit a little past its end", 7.0f, 82.0f, 3, 2},
                    HitCase{"but not far past it", 10.0f, 82.0f, -1, 2},
                    HitCase{"a row above the note is empty", 2.0f, 75.0f, -1, 3},
                    HitCase{"a long note anywhere along it", 600.0f, 68.0f, 1, 4},
                    HitCase{"a folded note at the loop's end", 790.0f, 47.0f, 2, 7},
                    HitCase{"and again at its start", 10.0f, 47.0f, 2, 7},
                    HitCase{"the top row is the highest", 300.0f, 17.0f, -1, 11},
                    HitCase{"the label's strip is no place", 300.0f, 10.0f, -1, std::nullopt},
                    HitCase{"below the bar is no place", 300.0f, 100.0f, -1, std::nullopt},
                    HitCase{"right of the bar is no place", 800.0f, 50.0f, -1, std::nullopt}));

TEST(ScoreBlocks, ANoteIsDrawnFromItsStartToItsStopInItsRow) {
    Track track(kLoop, 0);
    fill(track, {{44100, 88200, 64}, {170000, 180000, 64}});
    const ScoreLanes lanes = ScoreLanes::pitches(track);
    const ScoreGeometry geometry(lanes, 800.0f, 100.0f, kLoop);
    // Room for two rectangles, as a note folded past the loop's end is drawn in two pieces. The
    // return value tells how many were filled in.
    ScoreRect blocks[2];
    ASSERT_EQ(geometry.blocks(*track.noteAt(0), blocks), 1);
    // 44100 / 220.5 = 200 and 88200 / 220.5 = 400.
    EXPECT_EQ(blocks[0].left, 200.0f);
    EXPECT_EQ(blocks[0].right, 400.0f);
    EXPECT_EQ(blocks[0].top, geometry.rowTop(lanes.rowOf(noteFrequency(64))));
    EXPECT_EQ(blocks[0].bottom, blocks[0].top + geometry.rowHeight());
    ASSERT_EQ(geometry.blocks(*track.noteAt(1), blocks), 2) << "folded past the loop's end";
    // The first piece runs to the bar's right edge and the second starts again at its left edge,
    // both from the same note.
    EXPECT_EQ(blocks[0].right, 800.0f);
    EXPECT_EQ(blocks[1].left, 0.0f);
}

TEST(ScoreBlocks, ALowBarGivesTheLabelNoStrip) {
    Track track(kLoop, 0);
    const ScoreLanes lanes = ScoreLanes::pitches(track);
    // At a height of 40 the rows take the whole bar, while at 48 the strip is there in full, so
    // the switch lies between the two. An empty track will do, since it still gets an octave of
    // rows.
    EXPECT_EQ(ScoreGeometry(lanes, 800.0f, 40.0f, kLoop).rollTop(), 0.0f);
    EXPECT_EQ(ScoreGeometry(lanes, 800.0f, 48.0f, kLoop).rollTop(), ScoreGeometry::kHeader);
}

} // namespace
