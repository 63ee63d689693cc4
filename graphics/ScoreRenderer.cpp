#include "graphics/ScoreRenderer.h"

#include "graphics/BeatGrid.h"
#include "graphics/XGfx.h"

#include "model/Note.h"
#include "model/Track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// As the other view's flash: full on the frame the playhead reaches the
// note's start, gone 30000 frames later. A start still ahead of the playhead
// wraps the unsigned difference to nearly 2^32 and so shows no flash.
float flash(unsigned int playhead, unsigned int start) {
    const unsigned int sinceStart = playhead - start;
    return float(std::max(0.0, 1.0 - double(sinceStart) / 30000.0));
}

void colour(const ScoreRenderer::Colour& c) {
    glColor3f(c.r, c.g, c.b);
}

void corners(float left, float top, float right, float bottom) {
    glVertex2f(left, top);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(left, bottom);
}

void rect(float left, float top, float right, float bottom) {
    glBegin(GL_QUADS);
    corners(left, top, right, bottom);
    glEnd();
}

// Names a texture on first use and specifies it whole, texel for texel.
void specify(unsigned int& name, const BarLabel& label) {
    if (name == 0) {
        glGenTextures(1, &name);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, label.width, label.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, label.rgba.data());
}

// The picture's first row at the top: the scene's y grows downward.
void drawLabel(unsigned int texture, const BarLabel& label, float left, float top) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    XGfx::drawTextureUV(left, top, left + float(label.width), top + float(label.height), 0.0f, 1.0f,
                        1.0f, 0.0f);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); // GL's start, as XGfx expects
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

ScoreRenderer::ScoreRenderer(Track* track) : m_track(track) {}

ScoreRenderer::~ScoreRenderer() {
    for (unsigned int texture : {m_labelTexture, m_notesTexture}) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
    }
    if (!m_laneTextures.empty()) {
        glDeleteTextures(GLsizei(m_laneTextures.size()), m_laneTextures.data());
    }
}

void ScoreRenderer::setDrums(const DrumSounds* kit) {
    if (kit != m_drums) {
        m_drums = kit;
        m_lanesStale = true;
    }
}

void ScoreRenderer::setLabel(BarLabel label) {
    m_label = std::move(label);
    m_labelStale = true;
}

void ScoreRenderer::setLaneLabels(std::vector<BarLabel> labels) {
    m_laneLabels = std::move(labels);
    m_laneLabelsStale = true;
}

const ScoreLanes& ScoreRenderer::lanes() {
    const unsigned long version = m_track->schedule().version();
    if (m_lanesStale || version != m_lanesVersion || m_track->duration() != m_lanesDuration) {
        m_lanes = m_drums ? ScoreLanes::drums(*m_track, *m_drums) : ScoreLanes::pitches(*m_track);
        m_lanesVersion = version;
        m_lanesDuration = m_track->duration();
        m_lanesStale = false;
    }
    return m_lanes;
}

ScoreGeometry ScoreRenderer::geometry() {
    return ScoreGeometry(lanes(), m_width.y, m_height.y, m_track->duration());
}

bool ScoreRenderer::still() const {
    // Nearer its goal than a quarter unit a size or a place moves no pixel.
    auto landed = [](const Vector3D& v) { return std::abs(v.x - v.y) < 0.25f; };
    return m_meter.still() && landed(m_width) && landed(m_height) && landed(m_xPosition) &&
           landed(m_yPosition);
}

void ScoreRenderer::interpolate(float dt) {
    Renderer::interpolate(dt);
    m_width.interp(dt);
    m_height.interp(dt);
}

void ScoreRenderer::renderSelf() {
    // Only a damaged project brings a loop of no frames: nothing to map.
    if (m_track->duration() == 0) {
        return;
    }
    const float w = m_width.x;
    const float h = m_height.x;
    const ScoreGeometry drawn(lanes(), w, h, m_track->duration());
    glPushAttrib(GL_CURRENT_BIT);
    // Only the current bar has a ground of its own; the others lie on the
    // scene's background, which a software renderer need not fill again.
    if (m_track->selected()) {
        colour(kCurrentGround);
        rect(0.0f, 0.0f, w, h);
    }
    renderRows(drawn, w);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f); // the grid's alpha is the bar's own
    beatgrid::draw(w, h, float(m_track->duration()), m_beatFrames);
    // The lanes' names under the notes: a name may hide behind a note, a
    // note never behind a name.
    renderLaneLabels(drawn);
    renderNotes(drawn);
    if (m_ghost) {
        const ScoreRect& g = *m_ghost;
        colour(kCurrentNote);
        glBegin(GL_QUADS);
        corners(g.left, g.top, g.right, g.top + 1.0f);
        corners(g.left, g.bottom - 1.0f, g.right, g.bottom);
        corners(g.left, g.top, g.left + 1.0f, g.bottom);
        corners(g.right - 1.0f, g.top, g.right, g.bottom);
        glEnd();
    }
    if (m_track->muted()) {
        TrackRenderer::renderMuteMark(w, h);
    }
    renderLabel();
    TrackRenderer::renderPlayhead(drawn.x(m_track->nextSample()), h, m_track->paused());
    glPopAttrib();
    TrackRenderer::renderMeter(m_meter, w, h);
}

void ScoreRenderer::renderRows(const ScoreGeometry& geometry, float w) {
    const float h = m_height.x;
    // A line between this bar and the one below.
    colour(kEdge);
    rect(0.0f, h - 1.0f, w, h);
    if (geometry.rowHeight() < 2.0f) {
        return;
    }
    // Under each C (its row's bottom edge), or between drum lanes.
    colour(kOctaveLine);
    glBegin(GL_QUADS);
    for (int row = 0; row < m_lanes.count(); ++row) {
        const float bottom = geometry.rowTop(row) + geometry.rowHeight();
        if (m_lanes.drums() ? row > 0 : m_lanes.isC(row)) {
            corners(0.0f, bottom - 1.0f, w, bottom);
        }
    }
    glEnd();
}

namespace {

// The pixel columns (or rows) whose centres a span from `from` to `to`
// covers, as GL fills a rectangle: a centre on the first edge is in, on the
// second out; at least one.
std::pair<int, int> covered(float from, float to, int limit) {
    const int first = std::clamp(int(std::ceil(from - 0.5f)), 0, limit);
    const int end = std::clamp(std::max(int(std::ceil(to - 0.5f)), first + 1), 0, limit);
    return {first, end};
}

unsigned char byte(float v) {
    return static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A block a note is drawn as: inside its row with a gap to the next where
// the rows are high enough to spare it, and at least a unit wide.
ScoreRect drawnBlock(const ScoreRect& block, float rowHeight) {
    const float inset = rowHeight >= 4.0f ? 0.5f : 0.0f;
    return {block.left, block.top + inset, std::max(block.right, block.left + 1.0f),
            block.bottom - inset};
}

} // namespace

void ScoreRenderer::renderNotes(const ScoreGeometry& geometry) {
    const bool selected = m_track->selected();
    const bool muted = m_track->muted();
    // A muted track's notes keep only part of their colour against the ground.
    const Colour ground = selected ? kCurrentGround : kGround;
    const float strength = muted ? TrackRenderer::kMutedStrength : 1.0f;
    auto dimmed = [&](const Colour& c) {
        return Colour{ground.r + (c.r - ground.r) * strength,
                      ground.g + (c.g - ground.g) * strength,
                      ground.b + (c.b - ground.b) * strength};
    };
    const Colour rest = dimmed(selected ? kCurrentNote : kNote);
    const Colour sounding = dimmed(kSounding);
    // The resting notes, composed on the CPU once into a picture of one texel
    // a unit and drawn as one textured rectangle: thousands of small
    // rectangles are what a software renderer draws slowest. It is made
    // again only when the notes, the bar's size or its colour change; a
    // size still gliding by less than an eighth of a texel changes nothing.
    const NotesPicture key{m_track->schedule().version(),
                           m_track->duration(),
                           int(std::lround(m_width.x * 8.0f)),
                           int(std::lround(m_height.x * 8.0f)),
                           selected,
                           muted,
                           m_lanes};
    // The picture's size, as its key gives it: the same for as long as it is kept.
    const int columns = std::max(0, int(std::ceil(float(key.eighthsWide) / 8.0f)));
    const int rows = std::max(0, int(std::ceil(float(key.eighthsHigh) / 8.0f)));
    if (columns == 0 || rows == 0) {
        return;
    }
    if (m_notesTexture == 0 || !(key == m_notesPicture)) {
        m_notesPicture = key;
        m_texels.assign(std::size_t(columns) * std::size_t(rows) * 4, 0);
        m_filled.assign(std::size_t(columns), false);
        const unsigned char texel[4] = {byte(rest.r), byte(rest.g), byte(rest.b), 255};
        for (unsigned int i = 0; i < m_track->numNotes(); ++i) {
            const Note* note = m_track->noteAt(i);
            if (note == nullptr) {
                continue; // only a damaged archive holds an empty entry
            }
            ScoreRect blocks[2];
            const int count = geometry.blocks(*note, blocks);
            for (int b = 0; b < count; ++b) {
                const ScoreRect drawn = drawnBlock(blocks[b], geometry.rowHeight());
                const auto [left, right] = covered(drawn.left, drawn.right, columns);
                const auto [top, bottom] = covered(drawn.top, drawn.bottom, rows);
                std::fill(m_filled.begin() + left, m_filled.begin() + right, true);
                for (int y = top; y < bottom; ++y) {
                    unsigned char* row = m_texels.data() + (std::size_t(y) * columns) * 4;
                    for (int x = left; x < right; ++x) {
                        std::copy(texel, texel + 4, row + std::size_t(x) * 4);
                    }
                }
            }
        }
        if (m_notesTexture == 0) {
            glGenTextures(1, &m_notesTexture);
        }
        glBindTexture(GL_TEXTURE_2D, m_notesTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, columns, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     m_texels.data());
    } else {
        glBindTexture(GL_TEXTURE_2D, m_notesTexture);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    // Only the runs of columns some note covers: a sparse loop fills little.
    // The picture's first row at the top, as the scene's y grows downward.
    bool batch = false;
    for (int c = 0; c < columns;) {
        if (!m_filled[std::size_t(c)]) {
            ++c;
            continue;
        }
        int end = c + 1;
        while (end < columns && m_filled[std::size_t(end)]) {
            ++end;
        }
        if (!batch) {
            glBegin(GL_QUADS);
            batch = true;
        }
        XGfx::texturedCorners(float(c), 0.0f, float(end), float(rows), float(c) / float(columns),
                              1.0f, float(end) / float(columns), 0.0f);
        c = end;
    }
    if (batch) {
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); // GL's start, as XGfx expects
    glBindTexture(GL_TEXTURE_2D, 0);

    // Over them the notes still lit by the playhead's passing, a few at a time.
    const unsigned int playhead = m_track->nextSample();
    bool drawing = false;
    for (unsigned int i = 0; i < m_track->numNotes(); ++i) {
        const Note* note = m_track->noteAt(i);
        if (note == nullptr) {
            continue;
        }
        const float lit = flash(playhead, note->startTime());
        ScoreRect blocks[2];
        const int count = lit > 0.0f ? geometry.blocks(*note, blocks) : 0;
        if (count == 0) {
            continue;
        }
        if (!drawing) {
            glBegin(GL_QUADS);
            drawing = true;
        }
        glColor3f(rest.r + (sounding.r - rest.r) * lit, rest.g + (sounding.g - rest.g) * lit,
                  rest.b + (sounding.b - rest.b) * lit);
        for (int b = 0; b < count; ++b) {
            const ScoreRect drawn = drawnBlock(blocks[b], geometry.rowHeight());
            corners(drawn.left, drawn.top, drawn.right, drawn.bottom);
        }
    }
    if (drawing) {
        glEnd();
    }
}

void ScoreRenderer::renderLaneLabels(const ScoreGeometry& geometry) {
    const float h = m_height.x;
    const Colour ground = m_track->selected() ? kCurrentGround : kGround;
    if (m_laneLabelsStale) {
        if (!m_laneTextures.empty()) {
            glDeleteTextures(GLsizei(m_laneTextures.size()), m_laneTextures.data());
        }
        m_laneTextures.assign(m_laneLabels.size(), 0);
        for (std::size_t i = 0; i < m_laneLabels.size(); ++i) {
            if (!m_laneLabels[i].rgba.empty()) {
                specify(m_laneTextures[i], m_laneLabels[i]);
            }
        }
        m_laneLabelsStale = false;
    }
    const std::size_t lanes =
        std::min<std::size_t>(m_laneLabels.size(), std::size_t(m_lanes.count()));
    for (std::size_t row = 0; row < lanes; ++row) {
        const BarLabel& name = m_laneLabels[row];
        if (name.rgba.empty() || geometry.rowHeight() < 0.7f * float(name.height)) {
            continue;
        }
        const float top =
            std::max(geometry.rollTop(), geometry.rowTop(int(row)) +
                                             (geometry.rowHeight() - float(name.height)) / 2.0f);
        if (top + float(name.height) > h) {
            continue;
        }
        // On a ground of its own, so the grid and the notes never cross the name.
        glColor4f(ground.r, ground.g, ground.b, 0.85f);
        rect(0.0f, top, 4.0f + float(name.width), top + float(name.height));
        drawLabel(m_laneTextures[row], name, 2.0f, top);
    }
}

void ScoreRenderer::renderLabel() {
    const float h = m_height.x;
    const Colour ground = m_track->selected() ? kCurrentGround : kGround;
    if (!m_label.rgba.empty() && h >= float(m_label.height)) {
        if (m_labelTexture == 0 || m_labelStale) {
            specify(m_labelTexture, m_label);
            m_labelStale = false;
        }
        glColor4f(ground.r, ground.g, ground.b, 0.85f);
        rect(0.0f, 0.0f, 4.0f + float(m_label.width), 1.0f + float(m_label.height));
        drawLabel(m_labelTexture, m_label, 2.0f, 1.0f);
    }
}
