// The whole window at its sizes: the key map fits it at the default size,
// it never shrinks below the size at which the drawing, the library panel
// and the status line are whole, and a pause is said in the status line.

#include "app/Application.h"
#include "app/KeyHelp.h"
#include "ui_MainWindow.h"

#include <QFontInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowFit : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        for (int i = 0; i < 100 && app->view().tracks().empty(); ++i) {
            QTest::qWait(10);
        }
    }
    void TearDown() override {
        app.reset();
        qputenv("HOME", savedHome);
    }
    Ui::MainWindow& ui() { return app->window().ui(); }

    // The widget lies whole inside the window's client area.
    bool whole(const QWidget* widget) const {
        const QRect inWindow(widget->mapTo(&app->window(), QPoint(0, 0)), widget->size());
        return app->window().rect().contains(inWindow) && widget->isVisible();
    }

    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

// The map was cut off after p at the default width.
TEST_F(WindowFit, TheKeyMapFitsTheWindowAtItsDefaultSize) {
    QTest::keyClick(ui().brindova, Qt::Key_F1);
    KeyHelp* help = ui().brindova->keyHelp();
    ASSERT_TRUE(help->isVisible());
    // Wrapped to its width, the map's text ends within its height; no table is wider.
    EXPECT_LE(help->heightForWidth(help->width()), help->height());
    EXPECT_LE(help->minimumSizeHint().width(), help->width());
    EXPECT_TRUE(help->fits());
    EXPECT_GE(QFontInfo(help->font()).pixelSize(), 10) << "fitted, but too small to read";
}

// Every command is in the map, the library's and the file's keys among them,
// each from the one list of commands.
TEST_F(WindowFit, TheKeyMapListsEveryCommandFromTheKeyTable) {
    const QString text = KeyHelp::text();
    for (const char* key : {"Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+E", "Ctrl+Q", "Alt+S",
                            "Alt+L", "Alt+P", "Space", "F1", "F9"}) {
        EXPECT_TRUE(text.contains(QString("<b>%1</b>").arg(key))) << key;
    }
    for (const KeyHelp::Command& command : KeyHelp::commands()) {
        EXPECT_TRUE(text.contains(command.does.toHtmlEscaped())) << command.does.toStdString();
    }
}

// The window used to shrink to 200 x 150 with everything cut off.
TEST_F(WindowFit, TheWindowNeverShrinksBelowWhereEverythingIsWhole) {
    MainWindow& window = app->window();
    EXPECT_GE(window.minimumWidth(), 600);
    EXPECT_GE(window.minimumHeight(), 400);
    // As a window manager-less display lets any client do: straight to the X server.
    QProcess::execute("xdotool", {"windowsize", QString::number(window.winId()), "200", "150"});
    for (int i = 0; i < 150 && window.size() != window.minimumSize(); ++i) {
        QTest::qWait(20); // the shrink arrives, then the window grows back
    }
    EXPECT_GE(window.width(), window.minimumWidth());
    EXPECT_GE(window.height(), window.minimumHeight());
    window.resize(window.minimumSize());
    QTest::qWait(200);
    EXPECT_TRUE(whole(ui().brindova)) << "the drawing";
    EXPECT_TRUE(whole(ui().libraryPanel)) << "the library panel";
    EXPECT_TRUE(whole(window.statusBar())) << "the status line";
    for (QWidget* part : std::initializer_list<QWidget*>{
             ui().sharedProjectsTableView, ui().titleTextField, ui().nameTextField, ui().imageView,
             ui().shareButton, ui().loadButton}) {
        EXPECT_TRUE(whole(part)) << part->objectName().toStdString();
        EXPECT_GE(part->height(), part->minimumSizeHint().height())
            << part->objectName().toStdString();
    }
}

// A pause used to leave "Playing through ..." in the status line.
TEST_F(WindowFit, SpaceSaysPausedAndSpaceAgainBringsBackWhatWasSaid) {
    QStatusBar* status = app->window().statusBar();
    const QString before = status->currentMessage();
    QTest::keyClick(ui().brindova, Qt::Key_Space);
    EXPECT_TRUE(ui().brindova->paused());
    EXPECT_EQ(status->currentMessage(), QString("Paused"));
    QTest::keyClick(ui().brindova, Qt::Key_Space);
    EXPECT_FALSE(ui().brindova->paused());
    EXPECT_EQ(status->currentMessage(), before);
}

} // namespace
