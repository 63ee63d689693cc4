// The window's tempo field and the click's keys, in the whole window on a
// real display, typed into as a performer types.

#include "app/Application.h"
#include "app/ProjectFile.h"
#include "app/TimingSettings.h"
#include "model/Track.h"
#include "performance/Performance.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The waits end as soon as their condition holds, so this long limit costs time only in a run that
// is about to fail.
constexpr int kPatienceMs = 30000;

// The whole window with its home and settings in a fresh folder and no sound stream.
class TempoFieldWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // The path holds only for QSettings objects made after this call, so it has to come before
        // the Application is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        app->window().activateWindow();
        // Qt reports a focus widget only in an active window, and the tests below type into
        // whatever has the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        (void)QTest::qWaitFor([this] { return !app->view().tracks().empty(); }, kPatienceMs);
        // The wait above drops its result. If it runs out, this line reports it as 0 tracks
        // instead of 1.
        ASSERT_EQ(app->view().tracks().size(), 1u);
        app->view().setFocus();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, when there may be no
        // Application yet.
        if (app) {
            app->window().setCloseGuard(nullptr);
        }
        // The Application goes while HOME still names the fresh folder, so nothing it does on its
        // way out sees the real one.
        app.reset();
        qputenv("HOME", savedHome);
    }
    QDoubleSpinBox& field() { return *app->window().ui().tempoField; }
    QString status() { return app->window().statusBar()->currentMessage(); }
    // Clicks into the field, selects what it shows and types `text`.
    void typeIntoField(const QString& text) {
        // A spin box keeps its text in a child line edit, and that child takes the click and the
        // keys.
        QLineEdit* edit = field().findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(8, edit->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([this] { return field().hasFocus(); }, kPatienceMs));
        // With the old text selected, the typed text replaces it instead of being inserted into
        // it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    // Saves through the real dialog. The timer must be running before the shortcut is sent,
    // because the caller reads the file as soon as this returns: the dialog has to be answered
    // during the key press itself.
    void saveAs(const QString& path) {
        auto* poll = new QTimer(&app->window());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, path] {
            // Until a file dialog is the active modal widget the cast gives null, and the next
            // tick, 20 ms later, tries again.
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopped first, so that no second tick can answer the dialog again; deleted
                // later, because this runs inside the timer's own signal.
                poll->stop();
                poll->deleteLater();
                // Qt's own dialog has a name field with this object name. A dialog without one is
                // given the path through selectFile.
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    name->setText(path);
                } else {
                    dialog->selectFile(path);
                }
                // QFileDialog's accept() is protected, but as a slot it can be called by its name.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        poll->start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S,
                        Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Waits, since the field may catch up with the performance a little later than the key. False
    // means it never came within 0.01.
    bool fieldShows(double bpm) {
        return QTest::qWaitFor([&] { return std::abs(field().value() - bpm) < 0.01; }, kPatienceMs);
    }

    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

TEST_F(TempoFieldWindow, ATempoTypedAndEnteredReTimesTheProjectAndIsSavedInItsFile) {
    EXPECT_EQ(field().value(), 120.0);
    typeIntoField("97.5");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(app->view().performance().bpm(), 97.5);
    // The quotient is 217107.69, so the length is rounded to the nearest frame, not cut off.
    EXPECT_EQ(app->view().tracks()[0]->duration(), 217108u) << "176400 frames × 120 / 97.5";
    EXPECT_EQ(QApplication::focusWidget(), &app->view()) << "Enter leads back to the drawing";
    // One step for the whole entry, not one for each typed character; the single Ctrl+Z below
    // relies on it.
    EXPECT_EQ(app->view().undoStack()->count(), 1);

    saveAs(home.filePath("song"));
    QString why;
    // The name was given as "song", so the ending was added while saving.
    const auto entry = projectfile::read(home.filePath("song.brindova"), &why);
    ASSERT_TRUE(entry) << why.toStdString();
    EXPECT_EQ(entry->real(LibraryEntry::kTempoKey), 97.5);

    // An undo re-times it back, and the field follows.
    QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app->view().performance().bpm(), 120.0);
    EXPECT_TRUE(fieldShows(120.0));
}

TEST_F(TempoFieldWindow, EscapeLeadsBackToTheDrawingAndKeepsTheTempo) {
    // The text is left without Enter, so 200 is still only a draft when Escape comes.
    typeIntoField("200");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &app->view());
    EXPECT_EQ(app->view().performance().bpm(), 120.0);
    EXPECT_EQ(app->view().undoStack()->count(), 0);
    EXPECT_TRUE(fieldShows(120.0));
}

TEST_F(TempoFieldWindow, AltTLeadsIntoIt) {
    QTest::keyClick(&app->view(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return field().hasFocus(); }, kPatienceMs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "140");
    // Key_Enter is the keypad's key; the first test enters its tempo with Key_Return.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(app->view().performance().bpm(), 140.0);
    EXPECT_EQ(QApplication::focusWidget(), &app->view());
}

TEST_F(TempoFieldWindow, FollowsTheNudgeKeys) {
    QTest::keyClick(&app->view(), Qt::Key_F7);
    // One press of F7 takes the starting 120 up by one.
    EXPECT_TRUE(fieldShows(121.0));
}

TEST_F(TempoFieldWindow, TheClickKeysSayWhatTheyDidAndAreRemembered) {
    Performance& performance = app->view().performance();
    EXPECT_FALSE(performance.click()) << "off at first";
    QTest::keyClick(&app->view(), Qt::Key_F10);
    EXPECT_TRUE(performance.click());
    EXPECT_TRUE(status().contains("Click on")) << status().toStdString();
    QTest::keyClick(&app->view(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(performance.countIn());
    EXPECT_TRUE(status().contains("count-in on")) << status().toStdString();
    QTest::keyClick(&app->view(), Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_EQ(performance.clickLevelDb(), ClickSettings::kDefaultDb - 3.0f);
    // More presses than the range needs: the level must stop at the loudest value and not run past
    // it.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&app->view(), Qt::Key_F11);
    }
    EXPECT_EQ(performance.clickLevelDb(), ClickSettings::kLoudestDb);
    // Read back from the settings without a remember() here, so the keys themselves must have
    // stored the values.
    const TimingSettings remembered = TimingSettings::remembered();
    EXPECT_TRUE(remembered.click);
    EXPECT_TRUE(remembered.countIn);
    EXPECT_EQ(remembered.clickLevelDb, ClickSettings::kLoudestDb);
}

} // namespace
