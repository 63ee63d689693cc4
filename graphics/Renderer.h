#pragma once

// A node of the scene tree: ten animated values (position, scale, colour,
// alpha) and the children it owns. Setters move goals, getters return goals,
// and only interpolate() moves what is drawn, so every change glides.
// Transforms compose down the tree, alpha multiplies down it, and a node's
// colour replaces its parent's. Main thread only.

#include "graphics/Vector3D.h"

#include <vector>

class Renderer {
public:
    Renderer();
    // Destroys the children in list order, each with its subtree.
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void setPosition(float x, float y, float z);
    void setScale(float x, float y, float z);
    float xPosition() const { return m_xPosition.y; }
    float yPosition() const { return m_yPosition.y; }
    float zPosition() const { return m_zPosition.y; }

    // Steps the children first, then this node's ten values, by dt seconds.
    virtual void interpolate(float dt);
    virtual void setColor(float r, float g, float b);
    virtual void setAlpha(float a);
    virtual float rColor() const { return m_rColor.y; }
    virtual float gColor() const { return m_gColor.y; }
    virtual float bColor() const { return m_bColor.y; }
    virtual float alpha() const { return m_alpha.y; }

    // Draws this node, then its children, inside its own transform and colour;
    // leaves the matrix and the current colour as it found them.
    void render();
    // This node's own geometry, drawn with the node's transform applied and
    // the node's colour current; the base draws nothing.
    virtual void renderSelf() {}

    // Takes ownership; no test for null or duplicates.
    void addChild(Renderer* child);
    // Takes ownership; puts the child before the one at index (at the end past it).
    void insertChild(unsigned int index, Renderer* child);
    // Destroys the first entry equal to child; a pointer not in the list is ignored.
    void removeChild(Renderer* child);
    void removeAllChildren();
    unsigned int numChildren() const { return static_cast<unsigned int>(m_children.size()); }
    // Throws std::out_of_range at or past numChildren().
    Renderer* childAt(unsigned int index) const { return m_children.at(index); }

protected:
    std::vector<Renderer*> m_children;
    Vector3D m_xPosition{0.0f, 0.0f, 3.0f};
    Vector3D m_yPosition{0.0f, 0.0f, 3.0f};
    Vector3D m_zPosition{0.0f, 0.0f, 3.0f};
    Vector3D m_xScale{1.0f, 1.0f, 1.0f};
    Vector3D m_yScale{1.0f, 1.0f, 1.0f};
    Vector3D m_zScale{1.0f, 1.0f, 1.0f};
    Vector3D m_rColor{1.0f, 1.0f, 1.0f};
    Vector3D m_gColor{1.0f, 1.0f, 1.0f};
    Vector3D m_bColor{1.0f, 1.0f, 1.0f};
    Vector3D m_alpha{1.0f, 1.0f, 1.0f};

private:
    // pushProperties stores the colour it finds current into inherited, and
    // popProperties puts that colour back.
    void pushProperties(float inherited[4]);
    void renderChildren();
    void popProperties(const float inherited[4]);
    void destroyChildren();
};
