#include "graphics/Renderer.h"

#include <GL/gl.h>

#include <algorithm>

Renderer::Renderer() = default;

Renderer::~Renderer() {
    destroyChildren();
}

void Renderer::destroyChildren() {
    for (Renderer *&child : m_children) {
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
    for (Renderer *child : m_children) {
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
    pushProperties();
    renderSelf();
    renderChildren();
    popProperties();
}

void Renderer::pushProperties() {
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT);
    glTranslatef(m_xPosition.x, m_yPosition.x, m_zPosition.x);
    glScalef(m_xScale.x, m_yScale.x, m_zScale.x);
    // The inherited alpha is the current colour's; the node multiplies its own
    // into it, while its red, green and blue replace the parent's.
    GLfloat current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_CURRENT_COLOR, current);
    glColor4f(m_rColor.x, m_gColor.x, m_bColor.x, current[3] * m_alpha.x);
}

void Renderer::renderChildren() {
    for (Renderer *child : m_children) {
        child->render();
    }
}

void Renderer::popProperties() {
    glPopAttrib();
    glPopMatrix();
}

void Renderer::addChild(Renderer *child) {
    m_children.push_back(child);
}

void Renderer::removeChild(Renderer *child) {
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
