// What the performer sees of the tracks, read back from the view's own
// framebuffer in its real window.

#include "tests/app/ViewFixture.h"

#include "app/KeyHelp.h"
#include "app/KeyText.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned int kHalfLoop = 88200;

class ViewPicture : public ViewTest {
protected:
    // Ten seconds of frames: every glide lands.
    void settle() {
        for (int frame = 0; frame < 600; ++frame) {
            view->renderer()->interpolate(1.0f / 60.0f);
        }
    }

    void halfwayEverywhere() {
        for (Track* t : view->tracks()) {
            t->setNextSample(kHalfLoop);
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

    static int distance(QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    }
};

TEST_F(ViewPicture, WithSixteenTracksEveryBarsPlayheadLineIsInsideTheView) {
    for (int i = 1; i < 16; ++i) {
        press("+");
    }
    halfwayEverywhere();
    settle();
    const QImage image = picture();
    ASSERT_EQ(image.height(), 600);
    for (int i = 0; i < 16; ++i) {
        const float top = bar(track(i))->yPosition();
        EXPECT_GE(top, 0.0f) << "track " << i;
        EXPECT_LE(top + 600.0f / 16.0f, 600.0f) << "track " << i;
        const int middle = int(top + 600.0f / 32.0f);
        EXPECT_EQ(redLineAt(image, middle), 400) << "track " << i << ", row " << middle;
    }
}

// Widened, or made before a shrink, a bar used to keep its width, and its
// playhead ran at its own speed, partly out of sight.
TEST_F(ViewPicture, AfterAResizeToHalfTheWidthEveryPlayheadLineIsAtTheSameX) {
    press("+");
    press("+");
    view->resize(400, 600);
    picture(); // the frame that sees the new size
    press("+");
    halfwayEverywhere();
    settle();
    const QImage image = picture();
    ASSERT_EQ(image.width(), 400);
    for (int i = 0; i < 4; ++i) {
        const int middle = int(bar(track(i))->yPosition()) + 50;
        EXPECT_EQ(redLineAt(image, middle), 200) << "track " << i << ", row " << middle;
    }
}

TEST_F(ViewPicture, AnEmptyCurrentTrackLooksDifferentFromAnEmptyOtherTrack) {
    press("+"); // the new, current track on top, the first one below
    settle();
    const QImage image = picture();
    // Between two beat lines (one every 100 pixels at 8 beats over 800).
    const QRgb current = image.pixel(350, 50);
    const QRgb other = image.pixel(350, 150);
    EXPECT_EQ(other, qRgb(242, 242, 242)) << "other bars keep no background";
    EXPECT_GE(distance(current, other), 15);
}

TEST_F(ViewPicture, EachBarShowsItsBeatsAndItsBarsOfFour) {
    settle();
    const QImage image = picture();
    const QRgb gap = image.pixel(350, 50);
    const QRgb beat = image.pixel(300, 50);
    const QRgb bar = image.pixel(400, 50);
    EXPECT_GE(distance(beat, gap), 5) << "a faint line at each beat";
    EXPECT_GT(distance(bar, gap), distance(beat, gap)) << "a stronger one at the fifth beat";
}

// A drum track used to look exactly like a string track.
TEST_F(ViewPicture, EachBarsLabelNamesItsInstrument) {
    press("+");
    press(QString(QChar(keytext::kRightArrow))); // the top track plays drums
    settle();
    const QImage image = picture();
    const QImage drums = image.copy(0, 0, 60, 16);
    const QImage string = image.copy(0, 100, 60, 16);
    auto darkPixels = [](const QImage& part) {
        int dark = 0;
        for (int y = 0; y < part.height(); ++y) {
            for (int x = 0; x < part.width(); ++x) {
                dark += qGray(part.pixel(x, y)) < 160 ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_GT(darkPixels(drums), 10) << "the drum track's label";
    EXPECT_GT(darkPixels(string), 10) << "the string track's label";
    EXPECT_NE(drums.convertToFormat(QImage::Format_Grayscale8),
              string.convertToFormat(QImage::Format_Grayscale8))
        << "the two labels say different things";
}

// The drawing has a native window of its own; a widget over it must still
// be seen on the screen.
TEST_F(ViewPicture, TheKeyboardMapShowsOverTheDrawingOnTheScreen) {
    // The pixel once the screen shows what `shown` accepts, or after 3 s
    // (a slow build may take several frames to get the widget there).
    auto screenAt = [this](int x, int y, auto shown) {
        const QPoint at = view->mapToGlobal(QPoint(x, y));
        QRgb pixel = 0;
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(100);
            pixel = QGuiApplication::primaryScreen()
                        ->grabWindow(0, at.x(), at.y(), 1, 1)
                        .toImage()
                        .pixel(0, 0);
            if (shown(pixel)) {
                break;
            }
        }
        return pixel;
    };
    const auto background = [](QRgb pixel) { return pixel == qRgb(242, 242, 242); };
    const auto mapGround = [](QRgb pixel) { return qGray(pixel) >= 250; };
    // Left of the map's text, below the only bar: the scene's background.
    EXPECT_EQ(screenAt(8, 300, background), qRgb(242, 242, 242)) << "the drawing, with no map";
    view->keyHelp()->show();
    EXPECT_GE(qGray(screenAt(8, 300, mapGround)), 250) << "the map's nearly white ground";
    view->keyHelp()->hide();
    EXPECT_EQ(screenAt(8, 300, background), qRgb(242, 242, 242)) << "the drawing again";
}

} // namespace
