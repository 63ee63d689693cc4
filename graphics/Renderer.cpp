#include "graphics/Renderer.h"

#include <GL/gl.h>

#include <algorithm>

Renderer::Renderer() = default;

Renderer::~Renderer() {
    destroyChildren();
}

void Renderer::destroyChildren() {
    for (Renderer*& child : m_children) {
        delete child;
        child = nullptr;
    }
}

void Renderer::setPosition(float x, float y, float z) {
    m_xPosition.update(x);
    m_yPosition.update(y);
    m_zPosition.update(z);
}

void Renderer::setScale(float x, float y, float z) {
    m_xScale.update(x);
    m_yScale.update(y);
    m_zScale.update(z);
}

void Renderer::setColor(float r, float g, float b) {
    m_rColor.update(r);
    m_gColor.update(g);
    m_bColor.update(b);
}

void Renderer::setAlpha(float a) {
    m_alpha.update(a);
}

void Renderer::interpolate(float dt) {
    for (Renderer* child : m_children) {
        child->interpolate(dt);
    }
    m_xPosition.interp(dt);
    m_yPosition.interp(dt);
    m_zPosition.interp(dt);
    m_xScale.interp(dt);
    m_yScale.interp(dt);
    m_zScale.interp(dt);
    m_rColor.interp(dt);
    m_gColor.interp(dt);
    m_bColor.interp(dt);
    m_alpha.interp(dt);
}

void Renderer::render() {
    float inherited[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    pushProperties(inherited);
    renderSelf();
    renderChildren();
    popProperties(inherited);
}

void Renderer::pushProperties(float inherited[4]) {
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT);
    glTranslatef(m_xPosition.x, m_yPosition.x, m_zPosition.x);
    glScalef(m_xScale.x, m_yScale.x, m_zScale.x);
    // The inherited alpha is the current colour's; the node multiplies its own
    // into it, while its red, green and blue replace the parent's.
    glGetFloatv(GL_CURRENT_COLOR, inherited);
    glColor4f(m_rColor.x, m_gColor.x, m_bColor.x, inherited[3] * m_alpha.x);
}

void Renderer::renderChildren() {
    for (Renderer* child : m_children) {
        child->render();
    }
}

void Renderer::popProperties(const float inherited[4]) {
    glPopAttrib();
    // The colour is put back by hand as well. Mesa 22.3 (Debian 12) restores
    // a pushed GL_CURRENT_BIT only if it saw the colour change since the
    // push, and it misses a glColor not yet flushed when a nested
    // glPushAttrib comes. Every node's colour is followed by a nested push
    // (its bar's or its children's), so without this line each node's alpha
    // would leak into its next sibling and compound from frame to frame
    // until the scene faded out.
    glColor4f(inherited[0], inherited[1], inherited[2], inherited[3]);
    glPopMatrix();
}

void Renderer::addChild(Renderer* child) {
    m_children.push_back(child);
}

void Renderer::insertChild(unsigned int index, Renderer* child) {
    m_children.insert(m_children.begin() + std::min<std::size_t>(index, m_children.size()), child);
}

void Renderer::removeChild(Renderer* child) {
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end()) {
        delete *found;
        m_children.erase(found);
    }
}

void Renderer::removeAllChildren() {
    destroyChildren();
    m_children.clear();
}
