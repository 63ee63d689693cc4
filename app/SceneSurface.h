#pragma once

// The window the scene is drawn in: a native OpenGL window of its own inside
// the performance view. Drawn straight into its own back buffer, the frame
// needs no second pass: a QOpenGLWidget has the toolkit compose its picture
// into the whole main window every frame, which on a software renderer costs
// many times the scene itself. Key events that reach it go on to the view.
// Main thread only.

#include <QOpenGLWindow>

#include <functional>

class QWidget;

class SceneSurface : public QOpenGLWindow {
public:
    // prepare runs once with the context first current, paint for every
    // frame; keys go to keyTarget.
    SceneSurface(QWidget* keyTarget, std::function<void()> prepare, std::function<void()> paint);

protected:
    void initializeGL() override;
    void paintGL() override;
    bool event(QEvent* event) override;

private:
    QWidget* m_keyTarget;
    std::function<void()> m_prepare;
    std::function<void()> m_paint;
};
