#include "graphics/TrackRenderer.h"

#include "graphics/BeatGrid.h"
#include "graphics/XGfx.h"

#include "model/Note.h"
#include "model/Track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// Names a texture on first use, binds it and specifies it whole; each texel
// is drawn as a block of its own colour.
void specifyTexture(unsigned int& name, int width, int height, const unsigned char* rgba) {
    if (name == 0) {
        glGenTextures(1, &name);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// A note shines at full strength on the frame the playhead reaches its start,
// loses 1/30000 per frame and rests at the floor (0.1: from 27000 frames on).
// The frames since the start are an unsigned difference: a start still ahead
// of the playhead wraps to nearly 2^32 and so sits at the floor too.
float fade(unsigned int playhead, unsigned int start, float floor) {
    const unsigned int sinceStart = playhead - start;
    const double strength = 1.0 + static_cast<double>(static_cast<float>(sinceStart)) / -30000.0;
    return static_cast<float>(std::max(static_cast<double>(floor), strength));
}

// Calls each(start, stop, fade) for the track's notes in list order, the
// count asked again before every note, as the list could only grow here.
template <typename Each> void forEachNote(const Track& track, float floor, Each each) {
    for (unsigned int i = 0; i < track.numNotes(); ++i) {
        const Note* note = track.noteAt(i);
        if (note == nullptr) {
            continue; // only a damaged archive holds an empty entry
        }
        each(note->startTime(), note->stopTime(),
             fade(track.nextSample(), note->startTime(), floor));
    }
}

// Calls span(left, right) for the stretch of samples a note covers. A stop
// folded past the loop's end gives two: from the start to the end of the bar
// and on from the bar's start.
template <typename Span>
void spans(unsigned int start, unsigned int stop, float duration, Span span) {
    if (stop >= start) {
        span(static_cast<float>(start), static_cast<float>(stop));
    } else {
        span(static_cast<float>(start), duration);
        span(0.0f, static_cast<float>(stop));
    }
}

// Below this the band could not change a pixel.
constexpr float kInvisible = 1.0f / 512.0f;
// Nearer its goal than this a position or a size could not move a pixel.
constexpr float kLanded = 0.25f;
// The meter's column at the bar's right end, clear of the output's meter
// that runs down the view's right edge.
constexpr float kMeterWidth = 6.0f;
constexpr float kMeterRightGap = 10.0f;

bool near(const Vector3D& value, float goal, float within) {
    return std::abs(value.x - goal) < within && std::abs(value.y - goal) < within;
}

void quad(float left, float right, float height) {
    glBegin(GL_QUADS);
    glVertex2f(left, 0.0f);
    glVertex2f(right, 0.0f);
    glVertex2f(right, height);
    glVertex2f(left, height);
    glEnd();
}

} // namespace

TrackRenderer::~TrackRenderer() {
    for (GLuint texture : {m_texture, m_labelTexture}) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
    }
}

TrackRenderer::TrackRenderer(Track* track) : m_track(track) {
    // Track bars change colour and alpha faster than other nodes glide.
    m_rColor.z = 5.0f;
    m_gColor.z = 5.0f;
    m_bColor.z = 5.0f;
    m_alpha.z = 5.0f;
}

void TrackRenderer::setSelectedColor(float r, float g, float b) {
    m_selectedColor[0] = r;
    m_selectedColor[1] = g;
    m_selectedColor[2] = b;
}

void TrackRenderer::setColor(float r, float g, float b) {
    m_normalColor[0] = r;
    m_normalColor[1] = g;
    m_normalColor[2] = b;
}

void TrackRenderer::interpolate(float dt) {
    // The base setters, not ours: they aim the animated colour, which our
    // setColor and setAlpha never touch.
    if (m_track->selected()) {
        Renderer::setColor(m_selectedColor[0], m_selectedColor[1], m_selectedColor[2]);
        Renderer::setAlpha(m_selectedAlpha);
    } else {
        Renderer::setColor(m_normalColor[0], m_normalColor[1], m_normalColor[2]);
        Renderer::setAlpha(m_normalAlpha);
    }
    m_band.update(m_track->selected() ? m_bandAlpha : 0.0f);
    Renderer::interpolate(dt);
    m_width.interp(dt);
    m_height.interp(dt);
    m_band.interp(dt);
}

void TrackRenderer::landLayout() {
    for (Vector3D* value : {&m_width, &m_height, &m_xPosition, &m_yPosition}) {
        value->x = value->y;
    }
}

bool TrackRenderer::still() const {
    const bool selected = m_track->selected();
    const float* colour = selected ? m_selectedColor : m_normalColor;
    const float alpha = selected ? m_selectedAlpha : m_normalAlpha;
    return m_meter.still() && near(m_width, m_width.y, kLanded) &&
           near(m_height, m_height.y, kLanded) && near(m_xPosition, m_xPosition.y, kLanded) &&
           near(m_yPosition, m_yPosition.y, kLanded) && near(m_rColor, colour[0], kInvisible) &&
           near(m_gColor, colour[1], kInvisible) && near(m_bColor, colour[2], kInvisible) &&
           near(m_alpha, alpha, kInvisible) &&
           near(m_band, selected ? m_bandAlpha : 0.0f, kInvisible);
}

void TrackRenderer::renderSelf() {
    // Only a damaged project brings a loop of no frames; there is nothing to
    // map onto the bar, and the scale below would divide by zero.
    if (m_track->duration() == 0) {
        return;
    }
    const float w = m_width.x;
    const float h = m_height.x;
    const float duration = static_cast<float>(m_track->duration());

    if (m_band.x > kInvisible) {
        renderBand(w, h);
    }
    renderGrid(w, h, duration);
    if (m_drawing == Drawing::Columns) {
        renderColumns(w, h, duration);
    } else {
        renderLayers(w, h, duration);
    }
    if (m_track->muted()) {
        renderMuteMark(w, h);
    }

    if (!m_label.rgba.empty() && h >= static_cast<float>(m_label.height)) {
        renderLabel();
    }
    const float px = (w * static_cast<float>(m_track->nextSample())) / duration;
    renderPlayhead(px, h, m_track->paused());
    renderMeter(m_meter, w, h);
}

void TrackRenderer::renderPlayhead(float px, float h, bool paused) {
    // Whatever the node's colour, alpha and duration.
    glPushAttrib(GL_CURRENT_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    quad(px, px + 4.0f, h);
    if (paused) {
        // Two short bars beside the playhead's top: the loop waits, it has not hung.
        for (const float left : {px + 7.0f, px + 12.0f}) {
            glBegin(GL_QUADS);
            glVertex2f(left, 3.0f);
            glVertex2f(left + 3.0f, 3.0f);
            glVertex2f(left + 3.0f, 15.0f);
            glVertex2f(left, 15.0f);
            glEnd();
        }
    }
    glPopAttrib();
}

void TrackRenderer::renderMeter(const PeakMeter& meter, float w, float h) {
    if (h > 8.0f) {
        meter.render(w - kMeterRightGap - kMeterWidth, 2.0f, kMeterWidth, h - 4.0f);
    }
}

void TrackRenderer::renderMuteMark(float w, float h) {
    // A line struck through the whole bar, dark enough to read on any note.
    glPushAttrib(GL_CURRENT_BIT);
    glColor4f(0.25f, 0.25f, 0.25f, 0.85f);
    const float middle = std::floor(h * 0.5f);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, middle - 1.0f);
    glVertex2f(w, middle - 1.0f);
    glVertex2f(w, middle + 1.0f);
    glVertex2f(0.0f, middle + 1.0f);
    glEnd();
    glPopAttrib();
}

void TrackRenderer::renderBand(float w, float h) {
    glPushAttrib(GL_CURRENT_BIT);
    GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_CURRENT_COLOR, current);
    // A fraction of the node's own alpha, as the notes are.
    glColor4f(m_rColor.x, m_gColor.x, m_bColor.x, current[3] * m_band.x);
    quad(0.0f, w, h);
    glPopAttrib();
}

void TrackRenderer::renderGrid(float w, float h, float duration) {
    beatgrid::draw(w, h, duration, m_beatFrames);
}

void TrackRenderer::renderLabel() {
    if (m_labelTexture == 0 || m_labelStale) {
        specifyTexture(m_labelTexture, m_label.width, m_label.height, m_label.rgba.data());
        m_labelStale = false;
    } else {
        glBindTexture(GL_TEXTURE_2D, m_labelTexture);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    // The picture's first row at the top: the scene's y grows downward.
    const float right = 2.0f + static_cast<float>(m_label.width);
    const float bottom = 1.0f + static_cast<float>(m_label.height);
    XGfx::drawTextureUV(2.0f, 1.0f, right, bottom, 0.0f, 1.0f, 1.0f, 0.0f);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void TrackRenderer::renderLayers(float w, float h, float duration) {
    // The notes, in a frame where x counts samples.
    glPushMatrix();
    glScalef(w / duration, 1.0f, 1.0f);
    glPushAttrib(GL_CURRENT_BIT);
    GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_CURRENT_COLOR, current);
    const float inherited = current[3] * (m_track->muted() ? kMutedStrength : 1.0f);
    forEachNote(*m_track, m_fadeFloor, [&](unsigned int start, unsigned int stop, float strength) {
        glColor4f(m_rColor.x, m_gColor.x, m_bColor.x, inherited * strength);
        spans(start, stop, duration, [h](float left, float right) { quad(left, right, h); });
    });
    glPopAttrib();
    glPopMatrix();
}

void TrackRenderer::renderColumns(float w, float h, float duration) {
    GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_CURRENT_COLOR, current);
    const float inherited = current[3] * (m_track->muted() ? kMutedStrength : 1.0f);
    // GL clamps a vertex colour; the layers would be drawn clamped.
    const float r = std::clamp(m_rColor.x, 0.0f, 1.0f);
    const float g = std::clamp(m_gColor.x, 0.0f, 1.0f);
    const float b = std::clamp(m_bColor.x, 0.0f, 1.0f);

    // Every note has the node's colour, so the layers over one pixel column
    // make that colour at 1 minus the product of (1 - each note's alpha),
    // whatever their order. The columns are the bar's units, one pixel each
    // at one pixel per unit. Thin rectangles are what a software renderer
    // fills slowest; one textured rectangle per bar fills whole tiles.
    const int columns = std::max(0, static_cast<int>(std::ceil(w)));
    m_clear.assign(static_cast<std::size_t>(columns), 1.0f);
    const float scale = w / duration; // as the layers' sample scale maps them
    // The pixel columns whose centres a rectangle from left to right covers,
    // as GL fills them: a centre on the left edge is in, on the right edge out.
    auto cover = [&](float left, float right, float clear) {
        const int first = std::max(0, static_cast<int>(std::ceil(left * scale - 0.5f)));
        const int end = std::min(columns, static_cast<int>(std::ceil(right * scale - 0.5f)));
        for (int c = first; c < end; ++c) {
            m_clear[static_cast<std::size_t>(c)] *= clear;
        }
    };
    forEachNote(*m_track, m_fadeFloor, [&](unsigned int start, unsigned int stop, float strength) {
        const float clear = 1.0f - std::clamp(inherited * strength, 0.0f, 1.0f);
        spans(start, stop, duration, [&](float left, float right) { cover(left, right, clear); });
    });

    // One texel per column, stretched over the bar's height.
    m_texels.resize(static_cast<std::size_t>(columns) * 4);
    auto byte = [](float v) { return static_cast<unsigned char>(v * 255.0f + 0.5f); };
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c) {
        m_texels[c * 4] = byte(r);
        m_texels[c * 4 + 1] = byte(g);
        m_texels[c * 4 + 2] = byte(b);
        m_texels[c * 4 + 3] = byte(1.0f - m_clear[c]);
    }
    if (columns == 0) {
        return;
    }
    // Specified whole every frame, so it holds whatever the name was left with.
    specifyTexture(m_texture, columns, 1, m_texels.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    // Only the runs of columns some note covers: a sparse loop fills little.
    // All in one batch: a software renderer pays for every draw, and a bar
    // of 50 scattered notes has about as many runs.
    const float count = static_cast<float>(columns);
    bool drawing = false;
    for (int c = 0; c < columns;) {
        if (m_clear[static_cast<std::size_t>(c)] == 1.0f) {
            ++c;
            continue;
        }
        int end = c + 1;
        while (end < columns && m_clear[static_cast<std::size_t>(end)] != 1.0f) {
            ++end;
        }
        if (!drawing) {
            glBegin(GL_QUADS);
            drawing = true;
        }
        const float left = static_cast<float>(c);
        const float right = static_cast<float>(end);
        XGfx::texturedCorners(left, 0.0f, right, h, left / count, 0.0f, right / count, 1.0f);
        c = end;
    }
    if (drawing) {
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); // GL's start, as XGfx expects
    glBindTexture(GL_TEXTURE_2D, 0);
}
