#pragma once

// A performance view in a real window, woken without a stream: nothing
// ticks the sound tree but the test.

#include "app/BV2OpenGLView.h"
#include "graphics/TrackRenderer.h"
#include "model/Track.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

// Public, so that tables of actions can act on it.
class ViewTest : public ::testing::Test {
public:
    void SetUp() override {
        view = new BV2OpenGLView;
        view->setAudioStreamFactory([] { return nullptr; });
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
