#include "app/SceneSurface.h"

#include "app/FramePresenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QSurfaceFormat>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <QtGui/qopenglcontext_platform.h>

SceneSurface::SceneSurface(QWidget* keyTarget, std::function<void()> prepare,
                           std::function<void()> paint)
    : m_keyTarget(keyTarget), m_prepare(std::move(prepare)), m_paint(std::move(paint)) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(QSurfaceFormat::defaultFormat());
}

SceneSurface::~SceneSurface() {
    m_presenter.reset(); // the frame in hand is shown before the context goes
}

void SceneSurface::prepare() {
    if (m_context != nullptr) {
        return;
    }
    create();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(requestedFormat());
    if (!m_context->create() || !m_context->makeCurrent(this)) {
        qWarning("OpenGL cannot draw in the window");
        m_context = std::make_unique<QOpenGLContext>(); // never created: nothing is drawn
        return;
    }
    m_prepare();
    startPresenter();
}

void SceneSurface::startPresenter() {
    const auto* glx = m_context->nativeInterface<QNativeInterface::QGLXContext>();
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (glx != nullptr && x11 != nullptr) {
        m_presenter = std::make_unique<FramePresenter>(
            x11->display(), static_cast<unsigned long>(winId()), glx->nativeContext(), [this] {
                // On the presenting thread, which ends before this window does;
                // the signal goes out on the main thread.
                QMetaObject::invokeMethod(
                    this, [this] { emit frameSwapped(); }, Qt::QueuedConnection);
            });
    }
}

void SceneSurface::makeCurrent() {
    if (m_context == nullptr || !m_context->isValid()) {
        return;
    }
    if (m_presenter != nullptr) {
        m_presenter->waitIdle();
    }
    m_context->makeCurrent(this);
}

void SceneSurface::drawFrame() {
    if (m_context == nullptr || !m_context->isValid() || !isExposed()) {
        return;
    }
    if (m_presenter != nullptr && m_presenter->busy()) {
        // The last frame is still being shown: this one comes a little later
        // rather than hold up the event loop, and the keys in it, meanwhile.
        requestUpdate();
        return;
    }
    makeCurrent();
    m_paint();
    if (m_presenter != nullptr) {
        m_context->doneCurrent(); // lets the commands go to the rasterizer, unblocked
        m_presenter->present();
    } else {
        m_context->swapBuffers(this);
        emit frameSwapped();
    }
}

bool SceneSurface::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // A click can give the window the focus; the keys still belong to the view.
        return QCoreApplication::sendEvent(m_keyTarget, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // The view edits the score; the window fills it, so the points agree.
        return QCoreApplication::sendEvent(m_keyTarget, event);
    case QEvent::UpdateRequest:
        drawFrame();
        return true;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            // The frame in hand is shown before its window goes; frames are
            // swapped here until a new one comes.
            m_presenter.reset();
        } else if (m_context != nullptr && m_context->isValid() && m_presenter == nullptr) {
            startPresenter(); // for the new native window
        }
        return QWindow::event(event);
    default:
        return QWindow::event(event);
    }
}

void SceneSurface::exposeEvent(QExposeEvent*) {
    if (isExposed()) {
        prepare();
        drawFrame();
    }
}
