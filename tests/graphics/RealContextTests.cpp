// The scene drawn for real: Mesa's software renderer on the Xvfb display that
// scripts/with-display.sh starts, with the GL state the performance view sets
// up, read back pixel by pixel. No toolkit: the context comes from GLX.

#include "graphics/GlxPbuffer.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 200;
constexpr unsigned int kLoop = 176400;
constexpr unsigned int kPlayhead = 88200; // halfway: the line's left edge at x = 400

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << '(' << p.r << ", " << p.g << ", " << p.b << ')';
}

// Distance from the background grey, summed over the channels.
int distance(const Pixel& a, const Pixel& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Two bars as the view lays them out: the selected track on top, an
// unselected one below, each 800 wide and 100 high.
class RealScene : public testing::Test {
protected:
    // One context for the whole binary, never destroyed: Mesa's driver keeps a
    // little memory per context and is unloaded when the display closes, after
    // which the leak checker can no longer tell whose the memory was.
    static GlxPbuffer& context() {
        static auto* pbuffer = new GlxPbuffer(kWidth, kHeight);
        return *pbuffer;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display: run under scripts/with-display.sh";
        }
        ASSERT_TRUE(context().current()) << context().error();
        glColor4f(1, 1, 1, 1); // as a fresh context starts

        SceneSetup::prepareOpenGL();
        SceneSetup::updateMatrices(kWidth, kHeight, 1.0);

        // The selected track: one note just reached, one faded to the floor.
        m_selected.addNote(kPlayhead, kPlayhead + kLoop / 10, 440.0, 1.0); // x 400 to 480
        m_selected.addNote(0, kLoop / 10, 440.0, 1.0);                     // x 0 to 80
        m_selected.setNextSample(kPlayhead);
        m_selected.select();
        // The unselected track: one note just reached, at the same place, and
        // one faded to the floor.
        m_unselected.addNote(kPlayhead, kPlayhead + kLoop / 10, 440.0, 1.0);
        m_unselected.addNote(0, kLoop / 10, 440.0, 1.0);
        m_unselected.setNextSample(kPlayhead);

        m_root.addChild(bar(&m_selected, 0));
        m_root.addChild(bar(&m_unselected, 100));
        for (int i = 0; i < 2000; ++i) { // let every glide settle
            m_root.interpolate(0.01f);
        }
    }

    TrackRenderer* selectedBar() { return dynamic_cast<TrackRenderer*>(m_root.childAt(0)); }

    static void settle(Renderer& root) {
        for (int i = 0; i < 2000; ++i) {
            root.interpolate(0.01f);
        }
    }

    static TrackRenderer* bar(Track* track, float y) {
        TrackRenderer* node = TrackBar::make(track, kWidth, TrackBar::kHeight);
        node->setPosition(0, y, 0);
        return node;
    }

    void draw() { draw(m_root); }
    void draw(Renderer& root) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        root.render();
        glFinish();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        m_pixels.assign(std::size_t{kWidth} * kHeight * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    }

    // The pixel whose top-left corner is at (x, y) in scene units, y downward.
    Pixel at(int x, int y) const {
        const std::size_t row = static_cast<std::size_t>(kHeight - 1 - y);
        const std::size_t i = (row * kWidth + static_cast<std::size_t>(x)) * 4;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
    }

    using Rgb = std::array<float, 3>;
    static constexpr Rgb kBackground{0.95f, 0.95f, 0.95f};

    // The colour r, g, b at alpha a blended over `under`.
    static Rgb over(float r, float g, float b, float a, const Rgb& under = kBackground) {
        return {r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a)};
    }
    static Pixel pixel(const Rgb& c) {
        auto byte = [](float v) { return static_cast<int>(v * 255 + 0.5f); };
        return {byte(c[0]), byte(c[1]), byte(c[2])};
    }
    static Pixel expected(float r, float g, float b, float a, const Rgb& under = kBackground) {
        return pixel(over(r, g, b, a, under));
    }
    // The current bar's quiet band, settled, over the background.
    static Rgb band() { return over(0.2f, 0.4f, 0.6f, 0.9f * TrackBar::kBandAlpha); }

    static void expectNear(const Pixel& actual, const Pixel& wanted, const char* what) {
        EXPECT_LE(distance(actual, wanted), 6) << what << ": " << actual << ", wanted " << wanted;
    }

    Track m_selected{kLoop, 0};
    Track m_unselected{kLoop, 0};
    Renderer m_root;
    std::vector<unsigned char> m_pixels;
};

TEST_F(RealScene, WhereNoNoteIsDrawnTheBackgroundOrTheCurrentBarsBandShows) {
    draw();
    const Pixel background = expected(0, 0, 0, 0);
    expectNear(at(200, 50), pixel(band()), "between the selected bar's notes, its band");
    expectNear(at(600, 150), background, "after the unselected bar's note");
    expectNear(at(799, 199), background, "the bottom-right corner");
}

TEST_F(RealScene, ThePlayheadIsARedLineFourUnitsWideAtItsPosition) {
    draw();
    const Pixel red{255, 0, 0};
    for (int y : {0, 50, 99, 100, 150, 199}) {
        EXPECT_EQ(at(400, y), red) << "left edge, y " << y;
        EXPECT_EQ(at(403, y), red) << "right edge, y " << y;
    }
    EXPECT_NE(at(399, 50), red) << "nothing left of the line";
    EXPECT_NE(at(404, 50), red) << "the line is four units wide";
    expectNear(at(399, 50), pixel(band()), "left of the line the current bar's band");
}

TEST_F(RealScene, ANoteJustReachedIsMoreOpaqueThanAFadedOne) {
    draw();
    const Pixel background = expected(0, 0, 0, 0);
    const Pixel reached = at(440, 50);
    const Pixel faded = at(40, 50);
    EXPECT_GT(distance(reached, background), distance(faded, background))
        << "reached " << reached << ", faded " << faded;
    expectNear(reached, expected(0.2f, 0.4f, 0.6f, 0.9f, band()),
               "full strength, selected alpha 0.9");
    expectNear(faded, expected(0.2f, 0.4f, 0.6f, 0.9f * TrackBar::kFadeFloor, band()),
               "the faded floor");
}

TEST_F(RealScene, ASelectedBarIsDrawnInADifferentColourFromAnUnselectedOne) {
    draw();
    const Pixel selected = at(440, 50);
    const Pixel unselected = at(440, 150);
    EXPECT_NE(selected, unselected);
    expectNear(unselected, expected(0.5f, 0.5f, 0.5f, 0.4f), "unselected grey at 0.4");
    EXPECT_LT(selected.r, selected.b) << "the selected colour is blue-ish " << selected;
}

TEST_F(RealScene, EveryFrameStartsFromTheColourTheLastOneFound) {
    draw();
    const std::vector<unsigned char> first = m_pixels;
    for (int frame = 0; frame < 5; ++frame) {
        draw();
    }
    EXPECT_TRUE(m_pixels == first) << "the sixth frame looks like the first";
    GLfloat color[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[3], 1.0f) << "drawing left the current alpha as it found it";
    expectNear(at(440, 150), expected(0.5f, 0.5f, 0.5f, 0.4f),
               "the second bar starts from the root's alpha, not the first bar's");
}

TEST_F(RealScene, ChangingTheSelectionGlidesTheColour) {
    m_selected.deselect();
    m_unselected.select();
    m_root.interpolate(1.0f / 60.0f);
    draw();
    const Pixel gliding = at(440, 50);
    for (int i = 0; i < 2000; ++i) {
        m_root.interpolate(0.01f);
    }
    draw();
    const Pixel settled = at(440, 50);
    expectNear(settled, expected(0.5f, 0.5f, 0.5f, 0.4f), "now unselected");
    expectNear(at(440, 150), expected(0.2f, 0.4f, 0.6f, 0.9f, band()), "now selected");
    EXPECT_NE(gliding, settled) << "one frame in, the glide has not arrived";
}

// The performer must find the current track even before it holds a note.
TEST_F(RealScene, AnEmptyCurrentTrackStandsOutFromAnEmptyOtherOne) {
    Track current(kLoop, 0);
    Track other(kLoop, 0);
    current.select();
    Renderer root;
    root.addChild(bar(&current, 0));
    root.addChild(bar(&other, 100));
    settle(root);
    draw(root);
    const Pixel currentPixel = at(200, 50);
    const Pixel otherPixel = at(200, 150);
    expectNear(otherPixel, expected(0, 0, 0, 0), "no background behind another bar");
    EXPECT_GE(distance(currentPixel, otherPixel), 15)
        << "current " << currentPixel << ", other " << otherPixel;
    EXPECT_LT(currentPixel.r, currentPixel.b) << "the band is the selected blue, quietly";
}

// At a tenth of their strength the two (#E1E5EA and #EEEEEE) differ by 26
// summed over the channels, which the eye hardly tells apart.
TEST_F(RealScene, FadedNotesOfTheCurrentAndAnotherBarDifferAtAGlance) {
    draw();
    const Pixel current = at(40, 50);
    const Pixel other = at(40, 150);
    EXPECT_GE(distance(current, other), 45) << "current " << current << ", other " << other;
    expectNear(other, expected(0.5f, 0.5f, 0.5f, 0.4f * TrackBar::kFadeFloor), "grey, faded");
}

TEST_F(RealScene, ALabelIsDrawnAtTheBarsTopLeftWhenTheBarIsHighEnough) {
    BarLabel label{"black", 10, 8, std::vector<unsigned char>(10 * 8 * 4, 0)};
    for (std::size_t i = 3; i < label.rgba.size(); i += 4) {
        label.rgba[i] = 255; // opaque
    }
    selectedBar()->setLabel(label);
    draw();
    const Pixel black{0, 0, 0};
    EXPECT_EQ(at(2, 1), black) << "the label's top-left corner";
    EXPECT_EQ(at(11, 8), black) << "its bottom-right corner";
    EXPECT_NE(at(12, 4), black) << "ten pixels wide";
    EXPECT_NE(at(5, 9), black) << "eight pixels high";
    EXPECT_NE(at(5, 101), black) << "only on its own bar";

    selectedBar()->setHeight(7);
    settle(m_root);
    draw();
    EXPECT_NE(at(5, 4), black) << "a bar lower than its label shows none";
}

// Composing the columns on the CPU must leave the picture the layers draw.
TEST_F(RealScene, ColumnsDrawTheSamePictureAsOneLayerPerNote) {
    std::mt19937 random(3);
    std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
    Track dense(kLoop, 0);
    Track sparse(kLoop, 0);
    for (int n = 0; n < 400; ++n) {
        const unsigned int start = position(random);
        dense.addNote(start, start + 1000 + start % 3000, 440.0, 1.0); // some fold past the end
    }
    for (int n = 0; n < 20; ++n) {
        const unsigned int start = position(random);
        sparse.addNote(start, start + 2000, 440.0, 1.0);
    }
    dense.setNextSample(kPlayhead);
    sparse.setNextSample(kPlayhead);
    dense.select();
    Renderer root;
    root.addChild(bar(&dense, 0));
    root.addChild(bar(&sparse, 100));
    settle(root);
    auto drawAs = [&](TrackRenderer::Drawing drawing, float floor = TrackBar::kFadeFloor) {
        for (unsigned int i = 0; i < root.numChildren(); ++i) {
            auto* node = dynamic_cast<TrackRenderer*>(root.childAt(i));
            node->setDrawing(drawing);
            node->setFadeFloor(floor);
        }
        draw(root);
        return m_pixels;
    };
    const std::vector<unsigned char> layers = drawAs(TrackRenderer::Drawing::Layers);
    const std::vector<unsigned char> columns = drawAs(TrackRenderer::Drawing::Columns);
    ASSERT_EQ(layers.size(), columns.size());
    // Blending once from an 8-bit alpha against blending layer by layer.
    int largest = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i % 4 != 3) {
            largest = std::max(largest, std::abs(int(layers[i]) - int(columns[i])));
        }
    }
    EXPECT_LE(largest, 3) << "levels of 255 in the worst channel of any pixel";
    EXPECT_NE(layers, drawAs(TrackRenderer::Drawing::Layers, 0.5f)) << "the scene shows notes";
}

// The window has no depth buffer, which leaves the depth test out as if it
// were disabled: overlapping notes, the band, labels and playheads, all at
// z = 0 under GL_LEQUAL, must make the same picture either way.
TEST_F(RealScene, WithoutADepthTestOverlappingDrawingMakesTheSamePicture) {
    std::mt19937 random(5);
    std::uniform_int_distribution<unsigned int> position(0, kLoop - 1);
    Track dense(kLoop, 1);
    for (int n = 0; n < 300; ++n) {
        const unsigned int start = position(random);
        dense.addNote(start, start + 4000, 440.0, 1.0);
    }
    dense.setNextSample(kPlayhead);
    Renderer root;
    root.addChild(bar(&dense, 0));
    root.addChild(bar(&m_selected, 100)); // the band behind the current bar
    dynamic_cast<TrackRenderer*>(root.childAt(1))
        ->setLabel({"label", 8, 4, std::vector<unsigned char>(8 * 4 * 4, 200)});
    settle(root);
    for (auto drawing : {TrackRenderer::Drawing::Layers, TrackRenderer::Drawing::Columns}) {
        for (unsigned int i = 0; i < root.numChildren(); ++i) {
            dynamic_cast<TrackRenderer*>(root.childAt(i))->setDrawing(drawing);
        }
        draw(root);
        const std::vector<unsigned char> tested = m_pixels;
        glDisable(GL_DEPTH_TEST);
        draw(root);
        glEnable(GL_DEPTH_TEST);
        EXPECT_EQ(tested, m_pixels)
            << (drawing == TrackRenderer::Drawing::Layers ? "layers" : "columns");
        EXPECT_NE(at(kWidth / 2 + 1, 50), pixel(kBackground)) << "the playhead is drawn";
    }
}

} // namespace
