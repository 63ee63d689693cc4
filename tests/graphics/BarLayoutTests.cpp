/*
 * Checks how BarLayout stacks bars in a view, newest on top. Bars share the view's height between
 * a full height and a floor; once they no longer fit at the floor, the layout scrolls just far
 * enough to show the current bar.
 */
#include "graphics/BarLayout.h"
#include "graphics/TrackBar.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct LayoutCase {
    const char* what;
    unsigned int count;
    float viewHeight;
    int current;
    // The scroll to start from, kept as long as the current bar is in sight and the bars overflow
    // the view.
    float previousScroll;
    float height;
    float scroll;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.what;
}

class BarLayoutFit : public testing::TestWithParam<LayoutCase> {};

TEST_P(BarLayoutFit, BarsShareTheHeightDownToTheFloorThenScrollToTheCurrentOne) {
    const LayoutCase c = GetParam();
    const BarLayout layout(c.count, c.viewHeight, c.current, c.previousScroll);
    EXPECT_EQ(layout.height(), c.height);
    EXPECT_EQ(layout.scroll(), c.scroll);
}

constexpr float kFloor = BarLayout::kFloorHeight;

// Sixteen bars share 600 as 37.5 each. At the floor, bar 45 of 50 has four newer bars above it, so
// its top is at 4 * kFloor; bar 5 ends at 45 * kFloor, and taking off the view's 600 puts that end
// on the bottom edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarLayoutFit,
    testing::Values(
        LayoutCase{"no bars", 0, 600, -1, 0, TrackBar::kHeight, 0},
        LayoutCase{"four fit at full height", 4, 600, 3, 0, 100, 0},
        LayoutCase{"six fill the view exactly", 6, 600, 0, 0, 100, 0},
        LayoutCase{"sixteen share it", 16, 600, 15, 0, 37.5f, 0},
        LayoutCase{"a scroll left over is dropped once they fit", 16, 600, 0, 50, 37.5f, 0},
        LayoutCase{"the newest at the floor needs no scroll", 50, 600, 49, 0, kFloor, 0},
        LayoutCase{"the oldest at the floor scrolls to the bottom", 50, 600, 0, 0, kFloor,
                   50 * kFloor - 600},
        LayoutCase{"a bar in sight keeps the scroll", 50, 600, 30, 100, kFloor, 100},
        LayoutCase{"a bar above the view scrolls up to it", 50, 600, 45, 100, kFloor, 4 * kFloor},
        LayoutCase{"a bar below the view scrolls it to the bottom edge", 50, 600, 5, 0, kFloor,
                   45 * kFloor - 600},
        LayoutCase{"a view lower than a bar shows the current bar's top", 50, 10, 25, 0, kFloor,
                   24 * kFloor}));

TEST(BarLayoutTops, TheNewestBarIsOnTopAndEachOlderOneBelowWithoutGaps) {
    const BarLayout fits(3, 600, 2, 0);
    EXPECT_EQ((std::vector<float>{fits.top(0), fits.top(1), fits.top(2)}),
              (std::vector<float>{200, 100, 0}));
    // The scroll is 50 * kFloor - 600, and bar 0 starts 49 bars down, which leaves 600 - kFloor.
    const BarLayout scrolled(50, 600, 0, 0);
    EXPECT_EQ(scrolled.top(0), 600 - kFloor) << "the current, oldest bar ends at the bottom edge";
    EXPECT_EQ(scrolled.top(49), -scrolled.scroll());
}

} // namespace
