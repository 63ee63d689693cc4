// How the mix and the transport are drawn: a level meter's column, hold mark
// and gain reduction, and a bar's muted and paused marks. Recorded GL calls.

#include "graphics/PeakMeter.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"
#include "tests/graphics/SceneCalls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using scene::append;
using scene::Calls;
using scene::notesBegin;
using scene::notesEnd;
using scene::playhead;
using scene::quad;

// Loop length in samples. On a bar 800 wide one unit covers 176400 / 800 = 220.5 samples.
constexpr unsigned int kLoop = 176400;

// The GL_QUADS box PeakMeter draws, corners from the top left clockwise.
Calls box(float left, float top, float right, float bottom) {
    return {{"glBegin", {scene::e(GL_QUADS)}}, {"glVertex2f", {left, top}},
            {"glVertex2f", {right, top}},      {"glVertex2f", {right, bottom}},
            {"glVertex2f", {left, bottom}},    {"glEnd", {}}};
}

class MeterDrawing : public testing::Test {
protected:
    void SetUp() override { glrec::reset(); }
    // Catches a push that was never popped. The opposite mistake, a pop too many, already aborts
    // inside the recorder.
    void TearDown() override { EXPECT_EQ(glrec::attribDepth(), 0); }
};

// A linear peak and the place on the 0 to 1 scale where the meter should put it.
struct ScaleCase {
    float peak;
    float place;
};

TEST_F(MeterDrawing, APeaksPlaceIsItsDecibelsFromTheFloorToFullScale) {
    // The scale is linear in decibels from -48 to 0, so the place is 1 + dB / 48: -24 dB gives 0.5
    // and -12 dB gives 0.75. Zero and negative peaks stay at the floor, and a peak of 2 is held at
    // full scale.
    for (const ScaleCase& c : {ScaleCase{0.0f, 0.0f}, ScaleCase{-0.5f, 0.0f},
                               ScaleCase{std::pow(10.0f, -48.0f / 20.0f), 0.0f},
                               ScaleCase{std::pow(10.0f, -24.0f / 20.0f), 0.5f},
                               ScaleCase{std::pow(10.0f, -12.0f / 20.0f), 0.75f},
                               ScaleCase{1.0f, 1.0f}, ScaleCase{2.0f, 1.0f}}) {
        EXPECT_NEAR(PeakMeter::scaled(c.peak), c.place, 1e-5) << c.peak;
    }
}

TEST_F(MeterDrawing, AtRestAMeterDrawsNothing) {
    PeakMeter meter;
    meter.show(0.0f, 0.0f, 1.0f / 60.0f);
    EXPECT_TRUE(meter.still());
    meter.render(0, 0, 6, 100);
    // Not even the attribute push is issued, so a resting meter costs no GL calls.
    EXPECT_TRUE(glrec::calls().empty());
}

TEST_F(MeterDrawing, APeakRaisesTheColumnAndTheHoldMarkFromTheBottom) {
    PeakMeter meter;
    meter.show(std::pow(10.0f, -24.0f / 20.0f), 0.0f, 1.0f / 60.0f); // half the scale
    meter.render(10, 0, 6, 100);
    Calls expected{{"glPushAttrib", {scene::e(GL_CURRENT_BIT)}},
                   {"glColor3f", {0.15f, 0.65f, 0.25f}}};
    // Taken from the meter itself because the call lists are compared exactly, while the level is
    // only near 0.5 after rounding; the last check covers that. With y running downward, a level
    // of 0.5 puts the top at 50 and the column fills 50 to 100.
    const float top = 100.0f - meter.level() * 100.0f;
    append(expected, box(10, top, 16, 100));
    expected.push_back({"glColor3f", {0.05f, 0.35f, 0.1f}});
    // The hold mark is two units high and centred on the held peak, here from about 49 to 51. It
    // is drawn after the column so that it lies on top.
    append(expected, box(10, top - 1.0f, 16, top + 1.0f));
    expected.push_back({"glPopAttrib", {}});
    EXPECT_EQ(glrec::calls(), expected);
    EXPECT_NEAR(meter.level(), 0.5f, 1e-5);
}

// The column falls at once, the mark holds a moment first; both are gone
// within a few seconds of silence.
TEST_F(MeterDrawing, AfterAPeakTheColumnFallsTheMarkHoldsThenFallsAndAllComesToRest) {
    PeakMeter meter;
    meter.show(1.0f, 0.0f, 1.0f / 60.0f);
    for (int frame = 0; frame < 30; ++frame) { // half a second
        meter.show(0.0f, 0.0f, 1.0f / 60.0f);
    }
    // Thirty frames of 1/60 s add up to half a second of falling. The tolerance absorbs the
    // rounding of thirty small steps.
    EXPECT_NEAR(meter.level(), 1.0f - PeakMeter::kFallPerSecond * 0.5f, 1e-3);
    EXPECT_EQ(meter.hold(), 1.0f) << "the mark holds the peak";
    // These frames bring the silence to 1.5 seconds, past the hold time, and the 180 after them to
    // 4.5 seconds, by which time the meter must be at rest.
    for (int frame = 0; frame < 60; ++frame) {
        meter.show(0.0f, 0.0f, 1.0f / 60.0f);
    }
    EXPECT_LT(meter.hold(), 1.0f) << "the mark falls after its hold";
    EXPECT_GE(meter.hold(), meter.level());
    for (int frame = 0; frame < 180; ++frame) {
        meter.show(0.0f, 0.0f, 1.0f / 60.0f);
    }
    EXPECT_TRUE(meter.still());
}

// The limiter's reduction hangs from the top: 6 dB fills half of the 12 dB scale.
TEST_F(MeterDrawing, TheReductionHangsFromTheTop) {
    PeakMeter meter;
    meter.show(0.0f, 0.5f, 1.0f / 60.0f);
    // 20 * log10(2) is 6.02 dB, which over 12 gives about 0.502 and so a box roughly 100 units
    // high at the height of 200. With a silent peak neither the column nor the hold mark is drawn.
    EXPECT_NEAR(meter.reduction(), 20.0f * std::log10(2.0f) / 12.0f, 1e-4);
    meter.render(0, 0, 5, 200);
    Calls expected{{"glPushAttrib", {scene::e(GL_CURRENT_BIT)}},
                   {"glColor3f", {0.95f, 0.5f, 0.0f}}};
    append(expected, box(0, 0, 5, meter.reduction() * 200.0f));
    expected.push_back({"glPopAttrib", {}});
    EXPECT_EQ(glrec::calls(), expected);
}

// A bar of one note, settled at 800 x 100 in white.
class BarMarks : public MeterDrawing {
protected:
    // Mute or pause the track before calling this, as the bar is drawn here once. The next sample
    // is the note's start, so the note has just been reached and has its full strength.
    void draw(Track& track) {
        track.addNote(31000, 32000, 440.0, 1.0);
        track.setNextSample(31000);
        TrackRenderer bar(&track);
        bar.setWidth(800);
        bar.setHeight(100);
        // One step of a whole second settles the width and height. The reset after it leaves only
        // what renderSelf() issues in the list.
        bar.interpolate(1.0f);
        glrec::reset();
        bar.renderSelf();
    }
};

TEST_F(BarMarks, AMutedBarsNotesAreDimmedAndStruckThrough) {
    Track track(kLoop, 0);
    track.setMuted(true);
    draw(track);
    Calls expected = notesBegin(800.0f / static_cast<float>(kLoop));
    // The note would be at alpha 1 here, so 0.35 is the dimming for mute alone.
    expected.push_back({"glColor4f", {1, 1, 1, 0.35f}});
    append(expected, quad(31000, 32000, 100));
    append(expected, notesEnd());
    expected.push_back({"glPushAttrib", {scene::e(GL_CURRENT_BIT)}});
    expected.push_back({"glColor4f", {0.25f, 0.25f, 0.25f, 0.85f}});
    // The strike is two units high across the middle of the bar, 50 plus and minus 1. It comes
    // after notesEnd(), so its coordinates are bar units, whereas the note's quad is given in
    // samples.
    append(expected, box(0, 49, 800, 51));
    expected.push_back({"glPopAttrib", {}});
    append(expected, playhead((800.0f * 31000.0f) / kLoop, 100));
    EXPECT_EQ(glrec::calls(), expected);
}

TEST_F(BarMarks, APausedBarsPlayheadCarriesTwoShortBars) {
    Track track(kLoop, 0);
    track.setPaused(true);
    draw(track);
    // The playhead's left edge, about 140.59. The comparison is exact, so the order of multiplying
    // and dividing matters: another order could round differently in the last bit.
    const float px = (800.0f * 31000.0f) / kLoop;
    Calls expected = notesBegin(800.0f / static_cast<float>(kLoop));
    expected.push_back({"glColor4f", {1, 1, 1, 1}});
    append(expected, quad(31000, 32000, 100));
    append(expected, notesEnd());
    expected.push_back({"glPushAttrib", {scene::e(GL_CURRENT_BIT)}});
    expected.push_back({"glColor3f", {1, 0, 0}});
    append(expected, quad(px, px + 4.0f, 100));
    // Measured from the left edge of the line, which is 4 wide: a gap of 3, a bar of 3, a gap of 2
    // and another bar of 3. Both are drawn before the attribute pop and so share the red of the
    // line, which is why playhead() can't be used here.
    append(expected, box(px + 7.0f, 3, px + 10.0f, 15));
    append(expected, box(px + 12.0f, 3, px + 15.0f, 15));
    expected.push_back({"glPopAttrib", {}});
    EXPECT_EQ(glrec::calls(), expected);
}

} // namespace
