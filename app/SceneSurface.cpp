#include "app/SceneSurface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

SceneSurface::SceneSurface(QWidget* keyTarget, std::function<void()> prepare,
                           std::function<void()> paint)
    : m_keyTarget(keyTarget), m_prepare(std::move(prepare)), m_paint(std::move(paint)) {}

void SceneSurface::initializeGL() {
    m_prepare();
}

void SceneSurface::paintGL() {
    m_paint();
}

bool SceneSurface::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // A click can give the window the focus; the keys still belong to the view.
        return QCoreApplication::sendEvent(m_keyTarget, event);
    default:
        return QOpenGLWindow::event(event);
    }
}
