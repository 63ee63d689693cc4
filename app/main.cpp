// Brindova: starts the application, builds the window and runs the event loop
// until the window closes; or, with --export, renders a project file to a
// sound file without any window.

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ExportCommand.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = CommandLine::parse(argumentsOf(argc, argv));
    QTextStream err(stderr);
    if (!line.error.isEmpty()) {
        err << "brindova: " << line.error << Qt::endl;
        return 2;
    }
    if (line.help) {
        QTextStream(stdout) << line.helpText;
        return 0;
    }
    if (!line.exportPath.isEmpty()) {
        // No display is needed, nor asked for.
        QCoreApplication core(argc, argv);
        return runExportCommand(line, err);
    }

    Application::prepareSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brindova");
    QApplication::setDesktopFileName("brindova");
    QApplication::setQuitOnLastWindowClosed(true);

    Application brindova;
    brindova.launch();
    if (!line.projectFile.isEmpty()) {
        brindova.openProjectFile(line.projectFile);
    }
    return QApplication::exec();
}
