// The score view in the view's real window: what F2 shows, where notes are
// drawn and how they read against their bar, and what the mouse does there.
// Pictures are read back from the view's own framebuffer.

#include "tests/app/ViewFixture.h"

#include "app/KeyText.h"
#include "app/PerformanceCommands.h"
#include "audio/Instruments.h"
#include "graphics/ScoreRenderer.h"
#include "model/NoteFrequency.h"
#include "model/Tempo.h"

#include <QImage>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned int kLoop = 176400; // 800 units: 220.5 frames a unit

// WCAG's relative luminance and contrast ratio of two colours.
double luminance(QRgb c) {
    // Undoes the sRGB curve for one 8-bit channel, giving 0 to 1 in linear light; the weighted sum
    // of the three is then 0 for black and 1 for white.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
// The order of the colours does not matter: equal ones give 1, black and white give 1.05 / 0.05 =
// 21.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Rounds to the 8-bit values of a picture's pixels, so a ground of the renderer can be compared
// with what was drawn: 0.5 becomes 128.
QRgb rgb(const ScoreRenderer::Colour& c) {
    return qRgb(int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
}

// Runs each test with the score shown, and turns frames and pitches into points to click or pixels
// to read.
class ViewScore : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view->setScoreView(true);
    }

    // Ten seconds in steps of a sixtieth, for both renderers, as each has its own movement to
    // finish. Pixels and click points are only steady after this.
    void settle() {
        for (int frame = 0; frame < 600; ++frame) {
            view->renderer()->interpolate(1.0f / 60.0f);
            view->scoreRenderer()->interpolate(1.0f / 60.0f);
        }
    }
    QImage picture() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    // The runs of rows in column x, from the top, whose colour is far from
    // the bar's ground: [first, last] of each.
    static std::vector<std::pair<int, int>> runs(const QImage& image, int x, int top, int bottom,
                                                 QRgb ground) {
        // Rows from `top` up to but not including `bottom`. A row below 2 : 1 ends a run: with
        // rows 40, 41, 42 and 60 standing out the result is [40, 42] and [60, 60]. Fainter things,
        // such as an unlit line, are passed over.
        std::vector<std::pair<int, int>> found;
        for (int y = top; y < bottom; ++y) {
            if (contrast(image.pixel(x, y), ground) < 2.0) {
                continue;
            }
            if (!found.empty() && found.back().second == y - 1) {
                found.back().second = y;
            } else {
                found.push_back({y, y});
            }
        }
        return found;
    }

    // Goes straight to the track and leaves the undo stack alone, so tests that count steps see
    // only those of the mouse and keys.
    void note(int index, unsigned int start, unsigned int stop, int number) {
        track(index)->addNote(start, stop, noteFrequency(number), 1.0);
    }

    // The middle of a row of track t's bar, at frame `frame`, in the view.
    QPoint at(const Track* t, unsigned int frame, int row) {
        // Asks the bar for its geometry at each call, so call settle() first. The one pixel added
        // puts the point just inside the unit: frame 44100 is at x 200 and the point at 201.
        ScoreRenderer* b = scoreBar(t);
        const ScoreGeometry g = b->geometry();
        return QPoint(int(std::lround(g.x(frame))) + 1,
                      int(b->yPosition() + g.rowTop(row) + g.rowHeight() / 2.0f));
    }
    // Rows belong to the bar's present lanes, which depend on the instrument; ask again after
    // changing it.
    int rowOf(const Track* t, int number) {
        return scoreBar(t)->lanes().rowOf(noteFrequency(number));
    }
    void click(QPoint p) { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p); }
};

TEST_F(ViewScore, F2SwitchesBetweenTheFirstPictureAndTheScoreAndBackToTheSamePicture) {
    // SetUp turned the score on; this test starts from the other picture.
    view->setScoreView(false);
    note(0, 44100, 66150, 60);
    settle();
    const QImage first = picture();
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_TRUE(view->scoreView());
    settle();
    const QImage score = picture();
    EXPECT_NE(score, first);
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_FALSE(view->scoreView());
    settle();
    EXPECT_EQ(picture(), first) << "the first picture, exactly as it was";
}

// Every note used to be a block of the bar's full height.
TEST_F(ViewScore, ANotesHeightFollowsItsPitch) {
    // In rising order, as the loop below relies on it.
    const int pitches[] = {55, 60, 64, 67, 72};
    for (unsigned int i = 0; i < 5; ++i) {
        note(0, 22050 + 30000 * i, 22050 + 30000 * i + 20000, pitches[i]);
    }
    settle();
    const QImage image = picture();
    const QRgb ground = rgb(ScoreRenderer::kCurrentGround);
    // The bottom of the bar, then the top row of the note before. Rows count downwards, so a
    // higher note has to end at a smaller row than that.
    int above = 100;
    for (unsigned int i = 0; i < 5; ++i) {
        // The middle of the note: the first spans frames 22050 to 42050, so it is read at 32050 /
        // 220.5, column 145. The scan starts at row 16 to stay below the label.
        const int x = int((22050 + 30000 * i + 10000) / 220.5);
        const auto found = runs(image, x, 16, 99, ground);
        ASSERT_EQ(found.size(), 1u) << "note " << pitches[i] << " at x " << x;
        EXPECT_LT(found[0].second, above) << "note " << pitches[i] << " is above the one below it";
        above = found[0].first;
    }
}

TEST_F(ViewScore, TwoNotesAFifthApartAtOnceAreInDifferentRows) {
    note(0, 44100, 66150, 60);
    note(0, 44100, 66150, 67);
    settle();
    const QImage image = picture();
    // The notes span x 200 to 300, and 250 is their middle, away from both edges.
    const auto found = runs(image, 250, 16, 99, rgb(ScoreRenderer::kCurrentGround));
    ASSERT_EQ(found.size(), 2u) << "two blocks, one above the other, not one";
    EXPECT_GT(found[1].first - found[0].second, 1) << "with the rows between them clear";
}

// At rest a note used to be 1.11 : 1 against the ground.
TEST_F(ViewScore, ARestingNoteStandsOutFromItsBarAtThreeToOneAndShinesWhileItSounds) {
    press("+"); // track 1, current, on top; track 0 below it
    note(0, 44100, 66150, 60);
    note(1, 44100, 66150, 60);
    for (Track* t : view->tracks()) {
        t->setNextSample(100000); // 34000 frames past the notes' start: at rest
    }
    settle();
    const QImage rest = picture();
    struct Bar {
        const char* name;
        int top;
    };
    for (const Bar b : {Bar{"the current bar", 0}, Bar{"another bar", 100}}) {
        // Column 350 is past the note's end at x 300 and between the beat lines at 300 and 400, so
        // it shows the plain ground. It is read from the picture because the two bars have
        // different grounds.
        const QRgb ground = rest.pixel(350, b.top + 90);
        const auto found = runs(rest, 250, b.top + 16, b.top + 99, ground);
        ASSERT_EQ(found.size(), 1u) << b.name;
        const QRgb block = rest.pixel(250, (found[0].first + found[0].second) / 2);
        EXPECT_GE(contrast(block, ground), 3.0) << b.name;
    }
    // 2000 frames after the start, well before the stop at 66150. Nothing is settled again, since
    // only the light of the note should differ.
    track(1)->setNextSample(44100 + 2000); // just struck
    const QImage lit = picture();
    // The block is found in the resting picture and the same pixel is read in both, so the
    // comparison is of brightness and not of place.
    const auto found = runs(rest, 250, 16, 99, rest.pixel(350, 90));
    const int y = (found[0].first + found[0].second) / 2;
    EXPECT_GT(luminance(lit.pixel(250, y)), luminance(rest.pixel(250, y)) + 0.1)
        << "brighter while it sounds";
    EXPECT_GE(contrast(lit.pixel(250, y), rest.pixel(350, 90)), 3.0) << "and still readable";
}

TEST_F(ViewScore, EveryBarShowsItsNumberAndInstrumentInElevenPixelTextAtFourAndAHalfToOne) {
    press("+");
    press(QString(QChar(keytext::kRightArrow))); // the top track plays drums
    settle();
    const QImage image = picture();
    for (const Track* t : view->tracks()) {
        ScoreRenderer* b = scoreBar(t);
        const BarLabel& label = b->label();
        EXPECT_GE(label.height, 11) << label.caption;
        const int top = int(b->yPosition());
        // Level with the label but to the right of its text.
        const QRgb ground = image.pixel(350, top + 8);
        double best = 1.0;
        for (int y = top; y < top + label.height; ++y) {
            for (int x = 0; x < label.width; ++x) {
                // The strongest pixel counts: the edges of thin letters are blended with the
                // ground and would pull an average down.
                best = std::max(best, contrast(image.pixel(x, y), ground));
            }
        }
        EXPECT_GE(best, 4.5) << label.caption;
    }
    // Bars are numbered from 1, so track(0) reads "1".
    EXPECT_EQ(scoreBar(track(0))->label().caption, "1  string");
    EXPECT_EQ(scoreBar(track(1))->label().caption, "2  drums");
}

TEST_F(ViewScore, ADrumTrackHasALaneForEachDrumItStrikesNamedAtTheLeft) {
    view->performance().setInstrumentID(*track(0), instruments::kDrumKit);
    note(0, 0, 1000, 36);      // bass drum
    note(0, 22050, 23050, 40); // snare
    // Notes 40 and 38 share a lane, so four notes make three lanes.
    note(0, 44100, 45100, 38); // the same snare, by another note
    note(0, 11025, 12025, 42); // hi-hat
    settle();
    picture(); // the labels are painted as the bar is drawn
    const ScoreRenderer* b = scoreBar(track(0));
    std::vector<std::string> names;
    for (const BarLabel& l : b->laneLabels()) {
        names.push_back(l.caption);
    }
    // Not in the order of time: the hi-hat at frame 11025 is struck before the first snare at
    // 22050 and still comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"bass drum", "snare", "hi-hat"}));
    EXPECT_EQ(rowOf(track(0), 40), rowOf(track(0), 38));
}

TEST_F(ViewScore, AClickOnAnotherBarMakesItCurrentAndPlacesNothing) {
    press("+"); // track 1 current, on top
    settle();
    // The row does not matter here, as a click on a bar that is not current only selects it.
    click(at(track(0), 44100, 4));
    EXPECT_EQ(view->currentTrack(), 0);
    EXPECT_EQ(track(0)->numNotes(), 0u);
    EXPECT_EQ(view->undoStack()->count(), 1) << "only the new track";
}

TEST_F(ViewScore, AClickOnEmptySpacePlacesANoteOfThatRowThereAsOneUndoStep) {
    settle();
    const int before = view->undoStack()->count();
    const int row = rowOf(track(0), 64);
    click(at(track(0), 44100, row));
    ASSERT_EQ(track(0)->numNotes(), 1u);
    const Note& placed = *track(0)->noteAt(0);
    EXPECT_EQ(ScoreLanes::noteNumber(placed.frequency()), 64);
    // A unit is 220.5 frames and at() aims one pixel to the right: x 201 stands for frame 44320.5,
    // which is 220.5 late.
    EXPECT_NEAR(double(placed.startTime()), 44100.0, 221.0) << "within a unit of the click";
    EXPECT_EQ(view->undoStack()->count(), before + 1);
    view->undoStack()->undo();
    EXPECT_EQ(track(0)->numNotes(), 0u);
    view->undoStack()->redo();
    EXPECT_EQ(track(0)->numNotes(), 1u);
}

TEST_F(ViewScore, WithQuantizeOnAClickedNoteLandsOnTheGrid) {
    view->performance().setGrid(tempo::Grid::Quarter); // 22050 frames at 120 BPM
    settle();
    // The point is about 4000 frames past the third quarter, 66150, and well short of halfway to
    // the next at 88200, so the note belongs on 66150.
    click(at(track(0), 22050 * 3 + 4000, rowOf(track(0), 60)));
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 22050u * 3);
}

TEST_F(ViewScore, AClickOnANoteTakesItOutAndUndoPutsItBack) {
    note(0, 44100, 66150, 62);
    settle();
    // Frame 50000 is inside the note, not at its start: a hit anywhere along the block has to
    // count.
    click(at(track(0), 50000, rowOf(track(0), 62)));
    EXPECT_EQ(track(0)->numNotes(), 0u);
    view->undoStack()->undo();
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 44100u);
    EXPECT_EQ(track(0)->noteAt(0)->stopTime(), 66150u);
}

TEST_F(ViewScore, DraggingANoteMovesItInTimeAndPitchAsOneUndoStep) {
    note(0, 44100, 66150, 62);
    settle();
    const int row = rowOf(track(0), 62);
    // Held 5900 frames past its start. The note moves by the distance of the drag, so it starts
    // near 44100 + 22050 = 66150 and not under the pointer at 72050.
    const QPoint from = at(track(0), 50000, row);
    const QPoint to = at(track(0), 50000 + 22050, row + 3);
    const int before = view->undoStack()->count();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(track(0)->numNotes(), 1u);
    const Note& moved = *track(0)->noteAt(0);
    // Three rows up are three semitones on a string track: 62 becomes 65.
    EXPECT_EQ(ScoreLanes::noteNumber(moved.frequency()), 65);
    EXPECT_NEAR(double(moved.startTime()), 44100.0 + 22050.0, 221.0);
    EXPECT_EQ(moved.stopTime() - moved.startTime(), 22050u) << "as long as it was";
    EXPECT_EQ(view->undoStack()->count(), before + 1);
    view->undoStack()->undo();
    // The undo has to leave one note again, at its old start and pitch, not a copy beside the
    // moved one.
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 44100u);
    EXPECT_EQ(ScoreLanes::noteNumber(track(0)->noteAt(0)->frequency()), 62);
}

TEST_F(ViewScore, WhileANoteIsDraggedAnOutlineShowsWhereItWillGo) {
    note(0, 44100, 66150, 62);
    settle();
    const int row = rowOf(track(0), 62);
    const QPoint from = at(track(0), 50000, row);
    const QPoint to = at(track(0), 50000 + 44100, row + 4);
    const QRgb ground = rgb(ScoreRenderer::kCurrentGround);
    // The outline's top edge, a unit high, across the middle of where it goes.
    const int x = int((44100 + 44100 + 11025) / 220.5);
    const int edge =
        int(scoreBar(track(0))->yPosition() + scoreBar(track(0))->geometry().rowTop(row + 4));
    EXPECT_LT(contrast(picture().pixel(x, edge), ground), 1.5) << "nothing there before";
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    // The button is still down, so the next picture is taken in the middle of the drag.
    QTest::mouseMove(view, to);
    EXPECT_GE(contrast(picture().pixel(x, edge), ground), 3.0) << "the outline";
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 44100u) << "nothing moves before the release";
    // Let go over the label's strip, off the roll: nothing moves, the outline goes.
    const QPoint off(to.x(), int(scoreBar(track(0))->yPosition()) + 8);
    QTest::mouseMove(view, off);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, off);
    EXPECT_EQ(track(0)->noteAt(0)->startTime(), 44100u);
    // note() made no step and a drag let go off the roll makes none either.
    EXPECT_EQ(view->undoStack()->count(), 0);
    EXPECT_LT(contrast(picture().pixel(x, edge), ground), 1.5) << "the outline is gone";
}

TEST_F(ViewScore, OnADrumTrackAClickInALanePlacesThatDrum) {
    view->performance().setInstrumentID(*track(0), instruments::kGeneralMidiDrums);
    settle();
    picture();
    const int snare = rowOf(track(0), 38);
    ASSERT_GE(snare, 0) << "an empty kit shows kick, snare and hi-hat";
    // The row came from the lanes of an empty drum track, so the click has to give the drum that
    // its lane stands for: 38, the snare.
    click(at(track(0), 88200, snare));
    ASSERT_EQ(track(0)->numNotes(), 1u);
    EXPECT_EQ(ScoreLanes::noteNumber(track(0)->noteAt(0)->frequency()), 38);
}

// The mix and the transport, as the first picture shows them; the meter and
// the pause mark are in ViewMixDisplayTests, for either view.
TEST_F(ViewScore, AMutedBarsNotesAreDimmedAndALineIsStruckThroughIt) {
    note(0, 44100, 66150, 60);
    track(0)->setNextSample(100000); // the note at rest
    settle();
    const QImage unmuted = picture();
    press("a");
    ASSERT_TRUE(track(0)->muted());
    const QImage muted = picture();
    const QRgb ground = rgb(ScoreRenderer::kCurrentGround);
    const auto found = runs(unmuted, 250, 16, 99, ground);
    ASSERT_EQ(found.size(), 1u);
    const int y = (found[0].first + found[0].second) / 2;
    EXPECT_LT(contrast(muted.pixel(250, y), ground), contrast(unmuted.pixel(250, y), ground) - 1.0)
        << "the note is dimmed";
    // Column 650 is past the note and between the beat lines at 600 and 700, and row 50 is the
    // middle of a bar 100 pixels high. Only the mute's line can darken it.
    EXPECT_LT(qGray(muted.pixel(650, 50)), 100) << "a dark line through the bar's middle";
    EXPECT_GT(qGray(unmuted.pixel(650, 50)), 150);
    press("a");
    EXPECT_EQ(differing(unmuted, picture(), QRect(0, 0, 780, 100)), 0) << "unmuted, as it was";
}

// Drawing stops when paused and at rest, and has to start again by itself once a meter in the
// score has somewhere to fall.
TEST_F(ViewScore, WhilePausedNoFrameIsDrawnUntilSomethingInTheScoreMoves) {
    settle();
    press(" ");
    QTest::qWait(300); // the frame the key asked for
    EXPECT_EQ(framesIn(600), 0) << "paused and at rest, frames go on";
    // Sets the meter high without any sound, so its fall is the only movement there is.
    scoreBar(track(0))->meter().show(1.0f, 0.0f, 1.0f / 60.0f);
    EXPECT_GT(framesIn(300), 5) << "a score bar's meter falls unseen";
}

TEST_F(ViewScore, TheFirstPictureTakesNoClicks) {
    view->setScoreView(false);
    settle();
    // Inside the only bar, where the score would take the click as a place for a note.
    click(QPoint(200, 60));
    EXPECT_EQ(track(0)->numNotes(), 0u);
}

} // namespace
