// Brindova: starts the application, builds the window and runs the event loop
// until the window closes.

#include "app/Application.h"

#include <QApplication>

int main(int argc, char** argv) {
    Application::prepareSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    Application brindova;
    brindova.launch();
    return QApplication::exec();
}
