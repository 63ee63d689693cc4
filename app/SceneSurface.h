#pragma once

// The window the scene is drawn in: a native OpenGL window of its own inside
// the performance view. Drawn straight into its own back buffer, the frame
// needs no second pass: a QOpenGLWidget has the toolkit compose its picture
// into the whole main window every frame, which on a software renderer costs
// many times the scene itself. The main thread issues each frame's commands;
// on X a FramePresenter swaps it on a thread of its own, so the event loop
// (and every key press) goes on while the frame is rasterized and shown.
// Key and mouse events that reach the window go on to the view. Main thread
// only.

#include <QWindow>

#include <functional>
#include <memory>

class FramePresenter;
class QOpenGLContext;
class QWidget;

class SceneSurface : public QWindow {
    Q_OBJECT

public:
    // prepare runs once with the context first current, paint for every
    // frame; keys go to keyTarget.
    SceneSurface(QWidget* keyTarget, std::function<void()> prepare, std::function<void()> paint);
    ~SceneSurface() override;

    // Makes the native window and the context and runs prepare, once; later
    // calls do nothing.
    void prepare();
    // Makes the context current on this thread, once the frame being
    // presented, if any, has been shown.
    void makeCurrent();
    // Asks for a frame; requests before it is drawn give one.
    void update() { requestUpdate(); }

signals:
    // A frame was shown.
    void frameSwapped();

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    void drawFrame();
    // Presents on a thread of its own where the platform gives GLX handles.
    void startPresenter();

    QWidget* m_keyTarget;
    std::function<void()> m_prepare;
    std::function<void()> m_paint;
    std::unique_ptr<QOpenGLContext> m_context;
    // Null where the platform gives no GLX context: frames are swapped here.
    std::unique_ptr<FramePresenter> m_presenter; // after the context: it goes first
};
