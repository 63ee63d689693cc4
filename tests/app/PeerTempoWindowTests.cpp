// A Link peer's tempo re-times the project outside the history, as the
// follower does it, in the whole window: the project has changed until it
// is saved, whichever step the history stands on.

#include "app/Application.h"
#include "app/PerformanceCommands.h"
#include "app/ProjectFile.h"
#include "performance/Performance.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPatienceMs = 30000;

// The whole window with its home and settings in a fresh folder and no sound stream.
class PeerTempoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        (void)QTest::qWaitFor([this] { return !app->view().tracks().empty(); }, kPatienceMs);
        ASSERT_EQ(app->view().tracks().size(), 1u);
    }
    void TearDown() override {
        if (app) {
            app->window().setCloseGuard(nullptr);
        }
        app.reset();
        qputenv("HOME", savedHome);
    }
    Performance& performance() { return app->view().performance(); }
    // The title's mark once the change watch looked; the session manager hears the same.
    bool marked() {
        QTest::qWait(400);
        return app->window().isWindowModified();
    }

    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

TEST_F(PeerTempoWindow, APeersTempoIsAChangeUntilTheProjectIsSaved) {
    app->view().keyDown("n");
    const QString file = home.filePath("tune.brindova");
    ASSERT_TRUE(app->saveTo(file));
    ASSERT_FALSE(marked());

    performance().retimeOutsideHistory(133.0);
    EXPECT_TRUE(app->hasUnsavedChanges());
    EXPECT_TRUE(marked());

    ASSERT_TRUE(app->saveTo(file));
    EXPECT_FALSE(app->hasUnsavedChanges());
    EXPECT_FALSE(marked());
    QString why;
    const auto entry = projectfile::read(file, &why);
    ASSERT_TRUE(entry) << why.toStdString();
    EXPECT_EQ(entry->real(LibraryEntry::kTempoKey), 133.0);
    EXPECT_EQ(entry->project(), app->view().projectArchive().toStdString());
}

TEST_F(PeerTempoWindow, UndoingBackToTheSavedStepAfterAPeersTempoIsStillAChange) {
    app->view().keyDown("n");
    ASSERT_TRUE(app->saveTo(home.filePath("tune.brindova")));
    app->view().keyDown("g");
    performance().retimeOutsideHistory(111.0);
    app->view().undoStack()->undo();
    ASSERT_TRUE(app->view().undoStack()->isClean());
    EXPECT_TRUE(app->hasUnsavedChanges()) << "the frames are the peer's, not the saved ones";
    EXPECT_TRUE(marked());
}

TEST_F(PeerTempoWindow, ALocalTempoStepUndoneAfterASaveAtAPeersTempoIsNoChange) {
    performance().retimeOutsideHistory(111.0);
    ASSERT_TRUE(app->saveTo(home.filePath("tune.brindova")));
    app->view().undoStack()->push(new TempoCommand(performance(), 90.0));
    EXPECT_TRUE(marked());
    app->view().undoStack()->undo();
    EXPECT_EQ(performance().bpm(), 111.0);
    EXPECT_FALSE(app->hasUnsavedChanges());
    EXPECT_FALSE(marked());
}

} // namespace
