// GoogleTest inside a Qt GUI application, so tests can look at the screen.

#include <QGuiApplication>

#include "tests/support/LeakCheck.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::checkLeaksNow();
    return result;
}
