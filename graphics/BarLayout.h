#pragma once

// Where the bars stand so that every track can be seen: the newest bar on
// top, each older one below it without gaps. While the bars fit the view they
// keep their full height; when they no longer fit they shrink to share the
// view's height, down to a floor at which a note and the bar's label still
// show, and below that the stack scrolls just enough to keep the current bar
// in sight. Plain arithmetic for the main thread; the view sets the goals.

class BarLayout {
public:
    // The lowest a bar gets before the stack scrolls.
    static constexpr float kFloorHeight = 16.0f;

    // The layout of count bars in a view viewHeight high, with the bar of
    // track index current (0 the oldest, at the bottom) to be kept in sight,
    // moving the previous scroll no more than it must.
    BarLayout(unsigned int count, float viewHeight, int current, float previousScroll);

    // Every bar's height.
    float height() const { return m_height; }
    // How far the stack is moved up past the view's top edge; 0 while it fits.
    float scroll() const { return m_scroll; }
    // The vertical position of the top of track index's bar.
    float top(unsigned int index) const;

private:
    unsigned int m_count;
    float m_height;
    float m_scroll;
};
