// GoogleTest inside a Qt application, for tests of widgets on a real display.

#include "app/Application.h"
#include "tests/support/LeakCheck.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    Application::prepareSurfaceFormat(); // the same context as the program's
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::checkLeaksNow();
    return result;
}
