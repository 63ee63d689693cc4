#include "graphics/TrackBar.h"

#include "graphics/TrackRenderer.h"

namespace TrackBar {

TrackRenderer* make(Track* track, float width, float height) {
    auto* bar = new TrackRenderer(track);
    bar->setPosition(0.0f, -height, 0.0f);
    bar->setWidth(width);
    bar->setHeight(height);
    // Through the virtual setters: these are the unselected colour and alpha.
    bar->setColor(0.5f, 0.5f, 0.5f);
    bar->setAlpha(0.4f);
    bar->setSelectedColor(0.2f, 0.4f, 0.6f);
    bar->setSelectedAlpha(0.9f);
    bar->interpolate(1.0f); // width and height land; the bar starts above the top edge
    return bar;
}

} // namespace TrackBar
