// GoogleTest inside a Qt application, for tests of widgets on a real display.

#include "app/Application.h"
#include "tests/support/LeakCheck.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // What the windows remember (the view F2 chose, the sound font) stays in
    // a folder of the run's own, out of the performer's settings.
    const QTemporaryDir settings;
    if (!settings.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    Application::prepareSurfaceFormat(); // the same context as the program's
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::checkLeaksNow();
    return result;
}
