#pragma once

// One track's bar in the score view: a small piano roll. Each note is a
// block at the height of its pitch (or in its drum's lane) from its start to
// its stop, dark on a light ground at rest and lit while it sounds: the flash
// the other view gives a note as the playhead reaches it, here a warm colour
// that fades back. Under the notes the beat grid and a faint line at each C;
// at the top left the bar's label, and on a drum track each lane's name at
// its left; over everything the red playhead. Main thread only; it reads the
// track without its lock, as the other view's bar does.

#include "graphics/Renderer.h"
#include "graphics/ScoreGeometry.h"
#include "graphics/ScoreLanes.h"
#include "graphics/TrackRenderer.h"

#include <optional>
#include <vector>

class Track;

class ScoreRenderer : public Renderer {
public:
    // The colours, red, green and blue from 0 to 1.
    struct Colour {
        float r, g, b;
    };
    // Every bar's but the current one's: the scene's background (SceneSetup's clear colour).
    static constexpr Colour kGround{0.95f, 0.95f, 0.95f};
    static constexpr Colour kCurrentGround{0.91f, 0.94f, 0.98f};
    static constexpr Colour kNote{0.38f, 0.38f, 0.38f};
    static constexpr Colour kCurrentNote{0.16f, 0.33f, 0.55f};
    // Lighter than either resting colour, and still 3 : 1 against the ground.
    static constexpr Colour kSounding{0.85f, 0.42f, 0.0f};
    static constexpr Colour kOctaveLine{0.82f, 0.82f, 0.82f};
    static constexpr Colour kEdge{0.75f, 0.75f, 0.75f};

    // The track is not owned and must outlive the node.
    explicit ScoreRenderer(Track* track);
    // Its labels are textures: destroy it with the context it drew in current.
    ~ScoreRenderer() override;

    Track* track() const { return m_track; }
    void setWidth(float width) { m_width.update(width); }
    void setHeight(float height) { m_height.update(height); }
    float width() const { return m_width.y; }
    float height() const { return m_height.y; }
    // Frames of one beat; 0 draws no grid.
    void setBeatFrames(double frames) { m_beatFrames = frames; }
    // The kit whose sounds make the lanes (not owned; it outlives the node);
    // null, as at first: the track is pitched.
    void setDrums(const DrumSounds* kit);
    // The bar's number and instrument, as the other view's label is drawn.
    void setLabel(BarLabel label);
    const BarLabel& label() const { return m_label; }
    // One name per lane, bottom first; drawn where the lanes are high enough.
    void setLaneLabels(std::vector<BarLabel> labels);
    const std::vector<BarLabel>& laneLabels() const { return m_laneLabels; }
    // An outline where a dragged note would go; nothing, as at first, draws none.
    void setGhost(std::optional<ScoreRect> ghost) { m_ghost = ghost; }

    // The rows as the track's notes make them now.
    const ScoreLanes& lanes();
    // The bar's geometry at its size goals, for the mouse.
    ScoreGeometry geometry();

    // The track's level meter; fed once a frame with what its node played.
    PeakMeter& meter() { return m_meter; }
    const PeakMeter& meter() const { return m_meter; }
    // Whether the bar has landed and its meter is at rest: another frame
    // would draw the same picture while the playhead stands still.
    bool still() const;

    void interpolate(float dt) override;
    void renderSelf() override;

private:
    void renderRows(const ScoreGeometry& geometry, float w);
    void renderNotes(const ScoreGeometry& geometry);
    void renderLaneLabels(const ScoreGeometry& geometry);
    void renderLabel();

    Track* m_track;
    Vector3D m_width{1.0f, 1.0f, 1.0f};
    Vector3D m_height{1.0f, 1.0f, 1.0f};
    double m_beatFrames = 0.0;
    const DrumSounds* m_drums = nullptr;
    std::optional<ScoreRect> m_ghost;
    // The lanes, made again when the notes, the loop or the kit change.
    ScoreLanes m_lanes;
    unsigned long m_lanesVersion = 0;
    unsigned int m_lanesDuration = 0;
    bool m_lanesStale = true;
    BarLabel m_label;
    std::vector<BarLabel> m_laneLabels;
    unsigned int m_labelTexture = 0;
    std::vector<unsigned int> m_laneTextures;
    bool m_labelStale = false;
    bool m_laneLabelsStale = false;
    // The resting notes' picture and what it was made from.
    struct NotesPicture {
        unsigned long version = 0;
        unsigned int duration = 0;
        int eighthsWide = 0; // the bar's size in eighths of a unit
        int eighthsHigh = 0;
        bool selected = false;
        bool muted = false;
        ScoreLanes lanes;
        bool operator==(const NotesPicture&) const = default;
    };
    NotesPicture m_notesPicture;
    std::vector<unsigned char> m_texels;
    std::vector<bool> m_filled; // the picture's columns that hold a note
    unsigned int m_notesTexture = 0;
    PeakMeter m_meter;
};
