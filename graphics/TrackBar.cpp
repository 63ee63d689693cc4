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
    // After the step, so the band rises from nothing instead of flashing in
    // overshot. Faded notes keep a quarter of their strength: at a tenth the
    // selected (#E1E5EA) and the unselected (#EEEEEE) hardly differ on the
    // background (#F2F2F2); at a quarter they are #C7D3DE and #E7E7E7.
    bar->setBandAlpha(kBandAlpha);
    bar->setFadeFloor(kFadeFloor);
    // Dense loops overlap notes several deep; blending each pixel once keeps
    // a frame of many notes within a software renderer's reach.
    bar->setDrawing(TrackRenderer::Drawing::Columns);
    return bar;
}

} // namespace TrackBar
