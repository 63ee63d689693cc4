#include "graphics/BarLayout.h"

#include "graphics/TrackBar.h"

#include <algorithm>

BarLayout::BarLayout(unsigned int count, float viewHeight, int current, float previousScroll)
    : m_count(count), m_height(TrackBar::kHeight), m_scroll(0.0f) {
    if (count == 0) {
        return;
    }
    const float shared = viewHeight / float(count);
    m_height = std::clamp(shared, kFloorHeight, TrackBar::kHeight);
    const float stack = m_height * float(count);
    if (stack <= viewHeight) {
        return;
    }
    // The current bar's slot counts from the top; keep it wholly inside.
    const int slot = int(count) - 1 - std::clamp(current, 0, int(count) - 1);
    const float slotTop = m_height * float(slot);
    // A view lower than one bar shows the bar's top.
    const float lowest = std::min(slotTop + m_height - viewHeight, slotTop);
    const float scroll = std::clamp(previousScroll, lowest, slotTop);
    m_scroll = std::clamp(scroll, 0.0f, stack - viewHeight);
}

float BarLayout::top(unsigned int index) const {
    return m_height * float(m_count - 1 - index) - m_scroll;
}
