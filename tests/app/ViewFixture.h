#pragma once

// A performance view in a real window, woken without a stream: nothing
// ticks the sound tree but the test. A test may hand in a stream of its own
// that opens nothing, to give the view an output latency.

#include "app/BV2OpenGLView.h"
#include "audio/AudioStream.h"
#include "graphics/ScoreRenderer.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

// Public, so that tables of actions can act on it.
class ViewTest : public ::testing::Test {
public:
    void SetUp() override {
        view = new BV2OpenGLView;
        view->setAudioStreamFactory([this] { return makeStream(); });
        // Unless a test says otherwise, notes go 512 frames ahead of the
        // playhead, with no strike of their own.
        view->setLatencyCompensation(compensated());
        view->resize(800, 600);
        view->awakeFromNib();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        // The first track comes when the OpenGL context is first ready.
        for (int i = 0; i < 100 && view->tracks().empty(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_EQ(view->tracks().size(), 1u);
    }
    void TearDown() override { delete view; }

    virtual AudioStream* makeStream() { return nullptr; }
    virtual bool compensated() const { return false; }

    Track* track(int index) const { return view->tracks().at(std::size_t(index)); }

    // The bar drawing a track, found as the view finds it.
    TrackRenderer* bar(const Track* t) const {
        for (unsigned int i = 0; i < view->renderer()->numChildren(); ++i) {
            auto* node = dynamic_cast<TrackRenderer*>(view->renderer()->childAt(i));
            if (node != nullptr && node->track() == t) {
                return node;
            }
        }
        return nullptr;
    }

    // The score view's bar of a track.
    ScoreRenderer* scoreBar(const Track* t) const {
        for (unsigned int i = 0; i < view->scoreRenderer()->numChildren(); ++i) {
            auto* b = static_cast<ScoreRenderer*>(view->scoreRenderer()->childAt(i));
            if (b->track() == t) {
                return b;
            }
        }
        return nullptr;
    }

    // Pixels of the area that differ between the two pictures.
    static int differing(const QImage& a, const QImage& b, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
            }
        }
        return count;
    }
    // Frames the view presents while the event loop runs for ms.
    int framesIn(int ms) {
        int frames = 0;
        const auto counting =
            QObject::connect(view, &BV2OpenGLView::frameSwapped, [&frames] { ++frames; });
        QTest::qWait(ms);
        QObject::disconnect(counting);
        return frames;
    }

    std::vector<float> barGoals() const {
        std::vector<float> goals;
        for (Track* t : view->tracks()) {
            goals.push_back(bar(t)->yPosition());
        }
        return goals;
    }

    void press(const QString& text) { view->keyDown(text); }

    BV2OpenGLView* view = nullptr;
};
