#pragma once

// The bar that shows one track: the whole loop spans the bar's width, each
// note is a block that lights up when the playhead reaches its start and
// fades to a floor over the next 27000 frames, and the playhead is an opaque
// red line 4 units wide. The colour glides between the selected and the
// unselected colour as the track's selection changes. Main thread only; it
// reads the track without its lock (the notes change only on this thread,
// the playhead is atomic).

#include "graphics/Renderer.h"

class Track;

class TrackRenderer : public Renderer {
public:
    // The track is not owned and must outlive the node.
    explicit TrackRenderer(Track* track);
    ~TrackRenderer() override = default;

    Track* track() const { return m_track; }
    void setWidth(float width) { m_width.update(width); }
    void setHeight(float height) { m_height.update(height); }
    void setSelectedColor(float r, float g, float b);
    void setSelectedAlpha(float a) { m_selectedAlpha = a; }

    // Picks the colour goals by the track's selection, then steps everything.
    void interpolate(float dt) override;
    // These set and return the unselected colour and alpha, whatever the selection.
    void setColor(float r, float g, float b) override;
    void setAlpha(float a) override { m_normalAlpha = a; }
    float rColor() const override { return m_normalColor[0]; }
    float gColor() const override { return m_normalColor[1]; }
    float bColor() const override { return m_normalColor[2]; }
    float alpha() const override { return m_normalAlpha; }
    // The notes, then the playhead line. A track of duration 0 draws nothing.
    void renderSelf() override;

private:
    Track* m_track;
    Vector3D m_width{1.0f, 1.0f, 1.0f};
    Vector3D m_height{1.0f, 1.0f, 1.0f};
    float m_normalColor[3] = {1.0f, 1.0f, 1.0f};
    float m_normalAlpha = 1.0f;
    float m_selectedColor[3] = {1.0f, 1.0f, 1.0f};
    float m_selectedAlpha = 1.0f;
};
