// Brindova: starts the application, builds the window and runs the event loop
// until the window closes.

#include "app/Application.h"
#include "app/TimingSettings.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
    Application::prepareSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    QString why;
    const std::optional<TimingSettings> timing =
        TimingSettings::fromCommandLine(QApplication::arguments(), &why);
    if (!timing) {
        std::cerr << "brindova: " << why.toStdString() << std::endl;
        return 2;
    }
    timing->remember();

    Application brindova(nullptr, *timing);
    brindova.launch();
    return QApplication::exec();
}
