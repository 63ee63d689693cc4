// What the view shows of the mix and the transport: a muted bar, a paused
// playhead, the frames it stops drawing while paused, and a resize seen in
// the very next frame. A real window on a real display, no stream: the
// playheads move only when a test moves them.

#include "tests/app/ViewFixture.h"

#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "model/Note.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned int kHalfLoop = 88200;

class ViewMixDisplay : public ViewTest {
protected:
    void settle() {
        for (int frame = 0; frame < 600; ++frame) {
            view->renderer()->interpolate(1.0f / 60.0f);
            view->scoreRenderer()->interpolate(1.0f / 60.0f);
        }
    }
    QImage picture() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    // The leftmost opaque red pixel in row y, or -1.
    static int redLineAt(const QImage& image, int y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 0, 0)) {
                return x;
            }
        }
        return -1;
    }
};

// A muted track used to look like any other: its notes are dimmed and a line
// is struck through its bar.
TEST_F(ViewMixDisplay, AMutedBarDiffersFromTheSameBarUnmuted) {
    press("n");
    press("j");
    track(0)->setNextSample(kHalfLoop);
    settle();
    const QImage unmuted = picture();
    press("a");
    ASSERT_TRUE(track(0)->muted());
    const QImage muted = picture();
    // Between the label and the meters, over the whole bar's height.
    const QRect bar(60, 0, 680, 100);
    EXPECT_GT(differing(unmuted, muted, bar), 600) << "the struck-through line across the bar";
    // The mark: a dark line through the middle of the bar.
    EXPECT_LT(qGray(muted.pixel(300, 50)), 100);
    EXPECT_GT(qGray(unmuted.pixel(300, 50)), 150);
    press("a");
    EXPECT_EQ(differing(unmuted, picture(), bar), 0) << "unmuted, the bar is as it was";
}

// Paused with nothing gliding, every frame would be the one before: none is
// drawn, and the program's CPU falls to its event loop's. A key still draws.
TEST_F(ViewMixDisplay, WhilePausedAndAtRestNoFrameIsDrawn) {
    settle(); // the first bar has slid in
    EXPECT_GT(framesIn(300), 5) << "playing, the view draws";
    press(" ");
    QTest::qWait(300); // the frame the key asked for
    EXPECT_EQ(framesIn(600), 0) << "paused and at rest, frames go on";
    press("+"); // a new bar slides in: frames until it lands
    EXPECT_GT(framesIn(300), 5);
    press(" ");
    EXPECT_GT(framesIn(300), 5) << "resumed, the view draws again";
}

// A resize used to reach the bars only as a glide: the frame after it drew
// them at their old width. The frame is read off the screen, as shown.
TEST_F(ViewMixDisplay, TheFrameAfterAResizeIsShownAtTheNewSize) {
    press("+");
    settle();
    for (Track* t : view->tracks()) {
        t->setNextSample(kHalfLoop);
    }
    QTest::qWait(200);
    for (const QSize size : {QSize(500, 400), QSize(900, 650)}) {
        view->resize(size);
        // The frame that was in hand when the size changed, then the next one.
        int frames = 0;
        const auto counting =
            QObject::connect(view, &BV2OpenGLView::frameSwapped, [&frames] { ++frames; });
        for (int i = 0; i < 100 && frames < 2; ++i) {
            QTest::qWait(5);
        }
        QObject::disconnect(counting);
        ASSERT_GE(frames, 2);
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        const QImage screen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, at.x(), at.y(), size.width(), size.height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < 2; ++i) {
            const int middle = int(bar(track(i))->yPosition()) + 50;
            EXPECT_EQ(redLineAt(screen, middle), size.width() / 2)
                << size.width() << " wide, track " << i;
        }
    }
}

// The marks both views give a bar, a row for each view.
struct View {
    const char* name;
    bool score;
};

class ViewMixDisplayInEitherView : public ViewMixDisplay,
                                   public ::testing::WithParamInterface<View> {
protected:
    void SetUp() override {
        ViewMixDisplay::SetUp();
        view->setScoreView(GetParam().score);
    }
    PeakMeter& meter(const Track* t) {
        return GetParam().score ? scoreBar(t)->meter() : bar(t)->meter();
    }
};

// Paused, the playhead simply stopped and read as a hang: it carries a mark.
TEST_P(ViewMixDisplayInEitherView, APausedPlayheadCarriesAPauseMark) {
    track(0)->setNextSample(kHalfLoop);
    settle();
    const QImage playing = picture();
    press(" ");
    ASSERT_TRUE(view->paused());
    const QImage paused = picture();
    EXPECT_EQ(redLineAt(paused, 50), 400) << "the playhead stays where it stopped";
    EXPECT_GT(differing(playing, paused, QRect(404, 0, 20, 20)), 40) << "no mark beside it";
    press(" ");
    EXPECT_EQ(differing(playing, picture(), QRect(404, 0, 20, 20)), 0);
}

// The meter stands at the bar's right end while the track sounds, and is
// gone once it has been quiet a while.
TEST_P(ViewMixDisplayInEitherView, ABarsMeterRisesWithItsTracksLevelAndFallsAfter) {
    settle();
    const QImage quiet = picture();
    const QRect shown(784, 2, 6, 96); // 10 units in from the right edge
    TrackSynthesizer* node = tracknodes::nodeOf(*view->synthesizer(), track(0));
    ASSERT_NE(node, nullptr);
    const double loud[64] = {0.0, 0.5, -0.5};
    node->level().measure(loud, 64, 1);
    const QImage sounding = picture();
    EXPECT_GT(differing(quiet, sounding, shown), 200) << "no meter while the track sounds";
    EXPECT_GT(meter(track(0)).level(), 0.8f);
    // A peak is emptied as it is taken: both views' bars show the one taken.
    EXPECT_EQ(scoreBar(track(0))->meter().level(), bar(track(0))->meter().level());
    for (int frame = 0; frame < 300; ++frame) {
        meter(track(0)).show(0.0f, 0.0f, 1.0f / 60.0f);
    }
    EXPECT_TRUE(meter(track(0)).still());
    EXPECT_EQ(differing(quiet, picture(), shown), 0) << "the meter did not fall";
}

INSTANTIATE_TEST_SUITE_P(BothViews, ViewMixDisplayInEitherView,
                         ::testing::Values(View{"FirstPicture", false}, View{"Score", true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
