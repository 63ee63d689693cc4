// Brindova: starts the application, builds the window and runs the event loop
// until the window closes.

#include "app/Application.h"

#include <QApplication>
#include <QSurfaceFormat>

int main(int argc, char** argv) {
    // The scene is drawn in immediate mode, which needs a compatibility
    // context, and its depth test needs a depth buffer.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    Application brindova;
    brindova.launch();
    return QApplication::exec();
}
