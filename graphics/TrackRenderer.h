#pragma once

// The bar that shows one track: the whole loop spans the bar's width, each
// note is a block that lights up when the playhead reaches its start and
// fades to a floor, and the playhead is an opaque red line 4 units wide. The
// colour glides between the selected and the unselected colour as the
// track's selection changes. Two things a bar shows only when asked: a quiet
// band behind the current bar, so an empty current track can be found, and a
// small label at its left end. A level meter stands at its right end once the
// track is heard; a muted track's notes are dimmed and struck through, and a
// paused track's playhead carries a pause mark. Main thread only; it reads the track without
// its lock (the notes change only on this thread, the playhead is atomic).

#include "graphics/PeakMeter.h"
#include "graphics/Renderer.h"

#include <string>
#include <utility>
#include <vector>

class Track;

// A small picture of width x height pixels, RGBA bytes with rows from the
// top, not premultiplied; caption is what it says, so that its maker can
// tell when it is stale.
struct BarLabel {
    std::string caption;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    bool operator==(const BarLabel&) const = default;
};

class TrackRenderer : public Renderer {
public:
    // How the notes are drawn. Layers: a blended rectangle per note, in list
    // order. Columns: the same picture composed on the CPU, one rectangle per
    // run of equal pixel columns, so each pixel is blended once however many
    // notes overlap it (for a bar at x = 0, one unit per pixel, unscaled);
    // it keeps a texture of one row.
    enum class Drawing { Layers, Columns };

    // The track is not owned and must outlive the node.
    explicit TrackRenderer(Track* track);
    // A bar drawn in columns or with a label holds textures: destroy it with the context it
    // was drawn in current, or the name stays taken in that context.
    ~TrackRenderer() override;

    Track* track() const { return m_track; }
    void setWidth(float width) { m_width.update(width); }
    void setHeight(float height) { m_height.update(height); }
    // The size and the place land on their goals at once: after a resize the
    // next frame shows the new layout instead of gliding toward it.
    void landLayout();
    void setSelectedColor(float r, float g, float b);
    void setSelectedAlpha(float a) { m_selectedAlpha = a; }
    // The band's alpha while the track is selected; it glides there and back
    // to 0 as the selection changes. 0, the start, draws no band.
    void setBandAlpha(float a) { m_bandAlpha = a; }
    void setDrawing(Drawing drawing) { m_drawing = drawing; }
    // The strength a note keeps once it has faded: 0.1 from the start.
    void setFadeFloor(float floor) { m_fadeFloor = floor; }
    // Frames of one beat: faint lines across the bar at each beat, a
    // stronger one at each bar of four (at the loop's start alone when the
    // loop is not a whole number of bars). 0, as at first, draws none.
    void setBeatFrames(double frames) { m_beatFrames = frames; }
    // Drawn at the bar's top-left corner when the bar is at least as high as
    // the picture, one pixel per device pixel. An empty one draws nothing. It
    // is kept in a texture, as the columns are.
    void setLabel(BarLabel label) {
        m_label = std::move(label);
        m_labelStale = true;
    }
    const BarLabel& label() const { return m_label; }
    // The track's level meter; fed once a frame with what its node played.
    PeakMeter& meter() { return m_meter; }
    const PeakMeter& meter() const { return m_meter; }
    // Whether every glide has landed and the meter is at rest: another frame
    // would draw the same picture while the playhead stands still.
    bool still() const;

    // What a muted track's notes keep of their strength, in either view.
    static constexpr float kMutedStrength = 0.35f;
    // The marks both views draw over a bar w x h: a line struck through a
    // muted one; the playhead at px, opaque red and 4 units wide, with a
    // pause mark beside its top while paused; the meter at the right end.
    static void renderMuteMark(float w, float h);
    static void renderPlayhead(float px, float h, bool paused);
    static void renderMeter(const PeakMeter& meter, float w, float h);

    // Picks the colour goals by the track's selection, then steps everything.
    void interpolate(float dt) override;
    // These set and return the unselected colour and alpha, whatever the selection.
    void setColor(float r, float g, float b) override;
    void setAlpha(float a) override { m_normalAlpha = a; }
    float rColor() const override { return m_normalColor[0]; }
    float gColor() const override { return m_normalColor[1]; }
    float bColor() const override { return m_normalColor[2]; }
    float alpha() const override { return m_normalAlpha; }
    // The band, the notes, the label, then the playhead line. A track of
    // duration 0 draws nothing.
    void renderSelf() override;

private:
    void renderLayers(float w, float h, float duration);
    void renderColumns(float w, float h, float duration);
    void renderBand(float w, float h);
    void renderGrid(float w, float h, float duration);
    void renderLabel();

    Track* m_track;
    Vector3D m_width{1.0f, 1.0f, 1.0f};
    Vector3D m_height{1.0f, 1.0f, 1.0f};
    float m_normalColor[3] = {1.0f, 1.0f, 1.0f};
    float m_normalAlpha = 1.0f;
    float m_selectedColor[3] = {1.0f, 1.0f, 1.0f};
    float m_selectedAlpha = 1.0f;
    float m_bandAlpha = 0.0f;
    Vector3D m_band{0.0f, 0.0f, 5.0f}; // glides as the colour does
    float m_fadeFloor = 0.1f;
    double m_beatFrames = 0.0;
    BarLabel m_label;
    Drawing m_drawing = Drawing::Layers;
    // The columns' scratch, kept from frame to frame: how much of the
    // background each column still shows, and the texels drawn.
    std::vector<float> m_clear;
    std::vector<unsigned char> m_texels;
    unsigned int m_texture = 0;
    unsigned int m_labelTexture = 0;
    bool m_labelStale = false;
    PeakMeter m_meter;
};
