// GoogleTest inside a Qt application, for tests of widgets on a real display.

#include <QApplication>
#include <QSurfaceFormat>

#include "tests/support/LeakCheck.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::checkLeaksNow();
    return result;
}
