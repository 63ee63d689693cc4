/*
 * Drives the complete window against a temporary home folder and compares what a user sees with
 * what reaches the disk. Each window test points HOME at its folder, puts any prepared library
 * file there, and only then calls start, because the library is read at launch. Actions go in
 * through the real buttons, keys and mouse; results are read from the table, the status line and a
 * separate reading of the library file. TearDown destroys the application before HOME is put back.
 * A smaller group needs no window and checks the wording of status sentences made from hand-built
 * results.
 */
#include "app/Application.h"
#include "app/CustomImageView.h"
#include "app/KeyText.h"
#include "app/LibraryStatus.h"
#include "app/PicturePicker.h"
#include "app/SharedProjectTableViewController.h"
#include "audio/Instruments.h"
#include "library/SharedLibrary.h"
#include "model/Track.h"
#include "performance/Performance.h"
#include "tests/app/HostileDisk.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

// Readable failures: the text, not its code units.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The whole window, as main builds it, with the home folder in a fresh
// temporary folder and no sound stream.
class LibraryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Must be read before the next line replaces it; TearDown gives this value back so that
        // later tests see the former home.
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        // The window goes first, while HOME still names the temporary folder, so nothing it does
        // on the way out can touch the real home.
        app.reset();
        qputenv("HOME", savedHome);
    }

    // Launches and waits until the view has its single starting track. Files the launch should
    // find must be in place before this call.
    void start() {
        // The factory hands back a null stream, so the application runs without opening a sound
        // device.
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        // The track appears some time after the window is shown, so this polls for up to 100
        // rounds of 10 ms, about a second, while events are handled.
        for (int i = 0; i < 100 && app->view().tracks().empty(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_EQ(app->view().tracks().size(), 1u);
    }
    // The old application is gone before the new one launches, so whatever the new window shows
    // was read from the disk.
    void restart() {
        app.reset();
        start();
    }

    // This reference, like the one from delegate, is good only until the application is reset; ask
    // again after a restart.
    Ui::MainWindow& ui() { return app->window().ui(); }
    brindova2AppDelegate& delegate() { return app->delegate(); }
    // Built from the test's own folder rather than asked of the application, so a file written
    // elsewhere would be noticed.
    QString plistPath() const { return home.path() + "/brindova2data.plist"; }
    QString status() { return app->window().statusBar()->currentMessage(); }

    // Types both fields and clicks the real button. The fields stay as set, and whatever picture
    // the image view holds at that moment goes with the share.
    void share(const QString& title, const QString& name) {
        ui().titleTextField->setText(title);
        ui().nameTextField->setText(name);
        QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    }
    // Row 0 is the newest entry, so every share moves the earlier entries down by one.
    void selectRow(int row) { ui().sharedProjectsTableView->selectRow(row); }
    // Column 0 holds the picture and column 1 the info text.
    QString tableText(int row, int column) {
        return ui().sharedProjectsTableView->model()->index(row, column).data().toString();
    }
    // Writes the library past the application's own saving code. Call it before start, since the
    // launch is what reads it.
    void writeLibrary(const SharedLibrary& library) {
        QFile file(plistPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string xml = library.toXml();
        ASSERT_EQ(file.write(xml.data(), qint64(xml.size())), qint64(xml.size()));
    }
    // Parses the file afresh, apart from the library the window holds in memory. A file that
    // cannot be opened gives null, so callers check the pointer before using it.
    std::unique_ptr<SharedLibrary> fileOnDisk() {
        QFile file(plistPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        return SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
    }

    // Declared before the application, so it is destroyed after it: the folder outlives a window
    // that might still use it.
    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

// A launch alone must leave no file behind; the first share is what creates it, and the stored
// project must equal the archive of the view.
TEST_F(LibraryWindow, FirstLaunchIsEmptyAndOneShareMakesTheFile) {
    start();
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 0);
    EXPECT_FALSE(QFile::exists(plistPath()));
    share("Song", "Ann");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->count(), 1u);
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 1);
    EXPECT_EQ(tableText(0, 1), "Song\nBy Ann");
    EXPECT_EQ(file->project(0), app->view().projectArchive().toStdString());
}

TEST_F(LibraryWindow, TheNewestShareComesFirstInMemoryOnDiskAndAfterARestart) {
    start();
    app->view().keyDown("n");
    share("A", "Ann");
    const QString archiveA = app->view().projectArchive();
    // Adds a track, so the second archive differs from the first and the order of the two can be
    // told from their contents.
    app->view().keyDown("+");
    share("B", "Bob");
    const QString archiveB = app->view().projectArchive();
    // If both archives were equal, the checks of their order on disk would prove nothing.
    ASSERT_NE(archiveA, archiveB);

    EXPECT_EQ(delegate().sharedProjects().info(0), "B\nBy Bob");
    EXPECT_EQ(delegate().sharedProjects().info(1), "A\nBy Ann");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->project(0), archiveB.toStdString());
    EXPECT_EQ(file->project(1), archiveA.toStdString());

    restart();
    EXPECT_EQ(tableText(0, 1), "B\nBy Bob");
    EXPECT_EQ(tableText(1, 1), "A\nBy Ann");
}

// Needs no window because infoText is called on the class. Signs such as %1 and %@ must come
// through as typed, so the texts may not be run through a formatting step that reads them as
// placeholders.
TEST_F(LibraryWindow, InfoTextIsTheTitleThenByAndTheName) {
    EXPECT_EQ(brindova2AppDelegate::infoText("Song", "Ann"), "Song\nBy Ann");
    EXPECT_EQ(brindova2AppDelegate::infoText("", ""), "\nBy ");
    EXPECT_EQ(brindova2AppDelegate::infoText("100%", "%1 %@"), "100%\nBy %1 %@");
}

TEST_F(LibraryWindow, AShareWithoutAPictureHoldsOnlyProjectInfoMixAndTempo) {
    start();
    share("", "");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->project(0).has_value());
    EXPECT_EQ(file->info(0), "\nBy ");
    EXPECT_FALSE(file->bytes(0, "image").has_value());
    EXPECT_EQ(file->text(0, "mix"),
              std::string("0,0,0,0")); // one track at 0 dB, unmuted, centre, dry
    EXPECT_EQ(file->real(0, "tempo"), 120.0);
    EXPECT_EQ(file->integer(0, "beats"), 8);
    // Exactly five keys: nothing else in the entry's XML.
    QFile xml(plistPath());
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    // The five are project, info, mix, tempo and beats. Another key in a plain share has to be
    // counted here too.
    EXPECT_EQ(xml.readAll().count("<key>"), 5);
}

TEST_F(LibraryWindow, APictureIsStoredAsTiffAndShownInTheTable) {
    start();
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Sets the picture straight on the view, without the file dialog, and so at its full 40 x 20
    // size.
    ui().imageView->setImage(picture);
    share("Pic", "Ann");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    const auto bytes = file->bytes(0, "image");
    ASSERT_TRUE(bytes.has_value());
    // Fatal, so that the indexed reads below stay inside the bytes.
    ASSERT_GT(bytes->size(), 4u);
    // A TIFF file starts with II when its numbers are little-endian and with MM when they are
    // big-endian; either is accepted.
    EXPECT_TRUE(((*bytes)[0] == 'I' && (*bytes)[1] == 'I') ||
                ((*bytes)[0] == 'M' && (*bytes)[1] == 'M'))
        << "not TIFF";
    const QVariant shown =
        ui().sharedProjectsTableView->model()->index(0, 0).data(Qt::DecorationRole);
    ASSERT_TRUE(shown.canConvert<QImage>());
    // The table fits pictures to a width of 70 and enlarges small ones: 40 x 20 times 1.75 gives
    // 70 x 35.
    EXPECT_EQ(shown.value<QImage>().size(), QSize(70, 35));
    EXPECT_EQ(ui().imageView->image().size(), picture.size()); // the picture stays
}

// Two projects of different size, one track against two, make it plain which of them is playing
// after each click.
TEST_F(LibraryWindow, LoadTakesTheSelectedEntryAndNothingWithoutASelection) {
    start();
    app->view().keyDown("n");
    const QString older = app->view().projectArchive();
    share("Older", "Ann");
    app->view().keyDown("+");
    app->view().keyDown("z");
    share("Newer", "Ann");
    const QString newer = app->view().projectArchive();

    // Makes sure that no row is selected, whatever the shares left behind. The click that follows
    // must then leave the project alone.
    ui().sharedProjectsTableView->clearSelection();
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(app->view().projectArchive(), newer);
    EXPECT_EQ(app->view().tracks().size(), 2u);

    // The older project is row 1, as the newer share went in above it.
    selectRow(1);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(app->view().projectArchive(), older);
    EXPECT_EQ(app->view().tracks().size(), 1u);
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 2);
    EXPECT_EQ(delegate().sharedProjects().count(), 2u);
    EXPECT_EQ(ui().titleTextField->text(), "Older"); // Load shows what it brought
}

// Load shows what it brought, as Open does, and what plays then is the
// library's own: nothing unsaved until the next edit.
TEST_F(LibraryWindow, LoadShowsTheEntrysTitleNameAndPictureAndLeavesNothingUnsaved) {
    start();
    app->view().keyDown("n");
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ui().imageView->setImage(picture);
    // The stored info is "Song\nsecond take\nBy Ann". A load has to split it at the line that
    // begins with By, not at the first line break, or the title would lose its second line.
    share("Song\nsecond take", "Ann");
    // Clears both fields and the picture and then shares again. That leaves nothing unsaved, moves
    // the full entry to row 1, and means the values checked after the load can come only from that
    // entry.
    ui().titleTextField->clear();
    ui().nameTextField->clear();
    ui().imageView->setImage(QImage());
    QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    ASSERT_FALSE(app->hasUnsavedChanges());

    selectRow(1);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(ui().titleTextField->text(), "Song\nsecond take");
    EXPECT_EQ(ui().nameTextField->text(), "Ann");
    EXPECT_EQ(ui().imageView->image().size(), picture.size());
    EXPECT_FALSE(app->hasUnsavedChanges());
    // The modified mark in the title is set by a watch that runs now and then, so a false mark
    // would show only after a wait.
    QTest::qWait(400); // the title's change watch looks
    EXPECT_FALSE(app->window().isWindowModified());
    EXPECT_TRUE(app->window().windowTitle().startsWith("Untitled"))
        << app->window().windowTitle().toStdString();
}

// A session's file stays the project's file whatever is loaded into it.
TEST_F(LibraryWindow, ALoadKeepsAFileNamedForGood) {
    start();
    share("Song", "Ann");
    const QString session = QDir(home.path()).filePath("session.brindova");
    // The second argument fixes the path as the project's file for good, which is why the load
    // below may not clear it.
    app->setFilePath(session, true);
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    ASSERT_EQ(app->filePath(), session); // else Ctrl+S would ask where
    // Works without asking for a name because the path was kept; the file does not exist until
    // this save.
    EXPECT_TRUE(app->save());
    EXPECT_TRUE(QFileInfo::exists(session));
}

// Changes that Load made way for wait in the history: the window still says
// so, and closing it asks about them.
TEST_F(LibraryWindow, ALoadOverUnsavedChangesKeepsTheMark) {
    start();
    share("Song", "Ann");
    // An edit after the share, so the project in the view is no longer the one in the library when
    // the load replaces it.
    app->view().keyDown("+");
    ASSERT_TRUE(app->hasUnsavedChanges());
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    // Back to the entry's one track shows that the load did happen; the mark checked next is
    // therefore about the replaced changes.
    EXPECT_EQ(app->view().tracks().size(), 1u);
    EXPECT_TRUE(app->hasUnsavedChanges());
}

// The unsaved mark must follow the history: clear after the load, set once the load is undone, and
// clear again when it is redone.
TEST_F(LibraryWindow, AnUndoneLoadSaysWhatItUndidAndIsAChangeAgain) {
    start();
    app->view().keyDown("n");
    share("Song", "Ann");
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    ASSERT_EQ(status(), QString::fromUtf8("Loaded \u201cSong\u201d by Ann."));
    ASSERT_FALSE(app->hasUnsavedChanges());

    QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(status(), QString::fromUtf8("Undid Load of \u201cSong\u201d."));
    EXPECT_TRUE(app->hasUnsavedChanges());
    QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(status(), QString::fromUtf8("Redid Load of \u201cSong\u201d."));
    EXPECT_FALSE(app->hasUnsavedChanges());
}

// Every other step of the history is told alike as Ctrl+Z and Ctrl+Y walk it.
TEST_F(LibraryWindow, EachUndoAndRedoSaysWhatItTookBackOrDidAgain) {
    start();
    struct Step {
        QString keys;
        const char* name;
    };
    // The steps depend on their order. The plus key makes the second track, the arrow then
    // switches that track's instrument, and the delete key removes it, which is why the last name
    // says track 2.
    const Step steps[] = {
        {"n", "the note"},
        {"+", "the new track"},
        {QString(QChar(keytext::kRightArrow)), "the instrument switch"},
        {QString(QChar(keytext::kForwardDelete)), "the deletion of track 2"},
    };
    // Each step is undone and then redone, so it stays in force for the next one.
    for (const Step& step : steps) {
        // Adds the step's name to a failure message, since all steps share the same checks.
        SCOPED_TRACE(step.name);
        app->view().keyDown(step.keys);
        QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Undid %1.").arg(step.name));
        QTest::keyClick(&app->view(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Redid %1.").arg(step.name));
    }
}

// The tempo and loop keys say the timing they leave, and their steps are
// told by name as Ctrl+Z and Ctrl+Y walk them.
TEST_F(LibraryWindow, TheTempoKeysSayTheTimingAndTheirStepsAreNamed) {
    start();
    app->view().keyDown("n");
    QTest::keyClick(&app->view(), Qt::Key_F8);
    // Sets the starting point for the table below: 120.0 BPM, eight beats and a quarter-note grid.
    EXPECT_EQ(status(), "Tempo 120.0 BPM, new loops 8 beats, quantize 1/4");
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* said;
        const char* name;
    };
    // F7 raises the tempo from 120.0 to 121.0. The later rows still say 121.0 because each undo is
    // followed by a redo, and doubling, halving and quantizing leave the timing text unchanged.
    const Step steps[] = {
        {Qt::Key_F7, Qt::NoModifier, "Tempo 121.0 BPM, new loops 8 beats, quantize 1/4",
         "the tempo change"},
        {Qt::Key_F3, Qt::NoModifier, "Tempo 121.0 BPM, new loops 8 beats, quantize 1/4",
         "the doubling"},
        {Qt::Key_F3, Qt::ShiftModifier, "Tempo 121.0 BPM, new loops 8 beats, quantize 1/4",
         "the halving"},
        {Qt::Key_F9, Qt::NoModifier, "Tempo 121.0 BPM, new loops 8 beats, quantize 1/4",
         "the quantizing"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(&app->view(), step.key, step.modifiers);
        // What the key itself says is checked before the undo, since the next message replaces it.
        EXPECT_EQ(status(), step.said);
        QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Undid %1.").arg(step.name));
        QTest::keyClick(&app->view(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Redid %1.").arg(step.name));
    }
}

TEST_F(LibraryWindow, ADeletedTrackIsNamedWithHowToGetItBack) {
    start();
    app->view().keyDown("+");
    app->view().keyDown(QString(QChar(keytext::kRightArrow))); // drums
    // The two keys record two notes on the new track, the number the deletion message must give.
    app->view().keyDown("n");
    app->view().keyDown("m");
    ASSERT_EQ(app->view().tracks().size(), 2u);
    // Tracks are counted from 0 in the code and from 1 in the messages, so index 1 is told as
    // track 2.
    ASSERT_EQ(app->view().currentTrack(), 1);

    app->view().keyDown(QString(QChar(keytext::kForwardDelete)));
    EXPECT_EQ(app->view().tracks().size(), 1u);
    EXPECT_EQ(status(),
              QString::fromUtf8("Deleted track 2 (drums, 2 notes) \u2014 Ctrl+Z brings it back"));
    QTest::keyClick(&app->view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app->view().tracks().size(), 2u);
    // Undo must bring back the contents too, not just an empty track.
    EXPECT_EQ(app->view().tracks()[1]->numNotes(), 2u);
}

// Covers both sources of the tempo: the keys stored with an entry, and the length of the first
// loop when an entry has no such keys.
TEST_F(LibraryWindow, ALoadedEntryPlaysAtItsOwnTempoAndAnOlderOneAtItsLoopsTempo) {
    start();
    Performance& performance = app->view().performance();
    performance.setTempo(90.0, 4);
    share("Slow", "Ann");
    // Moves the timing away from what was shared, so 90 BPM and four beats can only come back
    // through the load.
    performance.setTempo(150.0, 2);
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(performance.bpm(), 90.0);
    EXPECT_EQ(performance.beats(), 4);

    // An entry of older days, without the keys: eight beats over its first loop.
    SharedLibrary older;
    // insertFront is given just project, info and no picture, so this entry carries no tempo or
    // beats.
    older.insertFront(app->view().projectArchive().toStdString(), "Old\nBy Bo", nullptr);
    const std::string xml = older.toXml();
    QFile file(plistPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml.data(), qint64(xml.size()));
    // Closing flushes the new contents, which the restart must read in place of the first library.
    file.close();
    restart();
    // The earlier reference belonged to the application that restart destroyed, so the performance
    // is asked for again.
    Performance& reopened = app->view().performance();
    reopened.setTempo(150.0, 2);
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    // Eight beats in four seconds are two beats a second, which is 120 BPM.
    EXPECT_EQ(reopened.bpm(), 120.0) << "its one loop lasts four seconds";
    EXPECT_EQ(reopened.beats(), 8);
}

// Goes through cancel, confirm and cancel again, so cancelling is checked both with no picture and
// with one already chosen.
TEST_F(LibraryWindow, PickerCancelledKeepsThePictureAndConfirmedSetsIt) {
    start();
    const QString path = home.path() + "/wide.png";
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(path));

    // A click on the picture opens the picker.
    QTest::mouseClick(ui().imageView, Qt::LeftButton);
    ASSERT_NE(delegate().picker(), nullptr);
    QFileDialog* dialog = delegate().picker()->dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Gives the event loop time to deal with the closed dialog before the picture is checked.
    QTest::qWait(20);
    EXPECT_TRUE(ui().imageView->image().isNull());

    QTest::mouseClick(ui().imageView, Qt::LeftButton);
    // Asked for again after each click, because the pointer from the last opening may no longer be
    // valid.
    dialog = delegate().picker()->dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    // QFileDialog makes accept protected while it is public in QDialog. The cast permits the call,
    // and as the method is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    QTest::qWait(20);
    // The picker has scaled the picture to a width of 70: 100 * 70 / 300 is 23.3, shown as 23.
    EXPECT_EQ(ui().imageView->image().size(), QSize(70, 23));

    QTest::mouseClick(ui().imageView, Qt::LeftButton);
    delegate().picker()->dialog()->reject();
    QTest::qWait(20);
    EXPECT_EQ(ui().imageView->image().size(), QSize(70, 23));
}

TEST_F(LibraryWindow, AnUnreadableFileIsMovedAsideNotOverwritten) {
    QFile damaged(plistPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The text breaks off inside a dictionary, after a key without a value, so it cannot be read
    // as a property list.
    damaged.write("<?xml version=\"1.0\"?><plist><array><dict><key>project</key>");
    damaged.close();
    start();
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 0);
    EXPECT_TRUE(status().contains("moved")) << status().toStdString();
    share("After", "Ann");

    const QStringList aside =
        QDir(home.path()).entryList({"brindova2data.plist.unreadable-*"}, QDir::Files);
    // Exactly one moved file: neither the launch nor the share that follows may make a second
    // copy.
    ASSERT_EQ(aside.size(), 1);
    QFile moved(home.path() + "/" + aside.first());
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll().startsWith("<?xml version=\"1.0\"?><plist><array><dict>"));
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    // The new library begins with this share alone; nothing of the damaged file is merged in.
    EXPECT_EQ(file->count(), 1u);
}

// The share fails on disk but not in the window: the new entry must be in the table, above the
// earlier one, together with a message about the failure.
TEST_F(LibraryWindow, AFailedWriteIsToldAndTheEntryStays) {
    start();
    share("Kept", "Ann");
    // A folder where the file's temporary sibling must go cannot be written
    // even by root: put a folder in the library file's place.
    ASSERT_TRUE(QFile::remove(plistPath()));
    ASSERT_TRUE(QDir(home.path()).mkdir("brindova2data.plist"));
    share("Second", "Ann");
    EXPECT_TRUE(status().contains("could not be saved")) << status().toStdString();
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 2);
    EXPECT_EQ(tableText(0, 1), "Second\nBy Ann");
}

// The view hands a refusal back to its caller; the Load button tells it.
TEST_F(LibraryWindow, ARefusedProjectIsToldAndChangesNothing) {
    const QString bad = "22 serialization::archive 18 0 1 0\n0 1 0 1 1 0\n1 0 0";
    {
        QFile file(plistPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist version=\"1.0\"><array><dict><key>project</key><string>" + bad.toUtf8() +
                   "</string><key>info</key><string>Bad</string></dict></array></plist>");
    }
    start();
    app->view().keyDown("n");
    const QString before = app->view().projectArchive();
    // Called directly on the view first, to see the refusal as a returned value. The same text
    // then goes through the Load button, where it must appear as a message.
    const ProjectLoad load = app->view().loadProjectArchive(&bad);
    EXPECT_TRUE(load.wasRefused());
    EXPECT_FALSE(load.refusal.empty());
    EXPECT_EQ(app->view().projectArchive(), before);
    selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(app->view().projectArchive(), before);
    EXPECT_TRUE(status().contains("could not be loaded")) << status().toStdString();
    // A null pointer stands for an entry without a project. That is the outcome Nothing, not a
    // refusal, and it changes nothing either.
    EXPECT_EQ(app->view().loadProjectArchive(nullptr).outcome, ProjectLoad::Outcome::Nothing);
    EXPECT_EQ(app->view().projectArchive(), before);
}

// Drum sounds that cannot be read are found when the kit is read and told in
// the status line, naming the files; the view's own start found the whole kit.
TEST_F(LibraryWindow, MissingDrumSoundsAreToldInTheStatusLine) {
    start();
    EXPECT_FALSE(status().contains("Drum sounds")) << status().toStdString();
    QTemporaryDir kit;
    ASSERT_TRUE(kit.isValid());
    const QDir samples(QString(BRINDOVA_RESOURCE_DIR) + "/rawwaves");
    // Copies every sample but two into another folder, so the message must name exactly those two.
    for (const QString& name : samples.entryList(QDir::Files)) {
        if (name != "snardrum.raw" && name != "tambourn.raw") {
            ASSERT_TRUE(QFile::copy(samples.filePath(name), kit.filePath(name)));
        }
    }
    // The kit is prepared without naming a window, yet the open window has to hear of the result
    // and show it.
    instruments::prepare(kit.path().toStdString());
    // The message arrives through the event loop, so this waits up to about a second for it.
    for (int i = 0; i < 100 && !status().startsWith("Drum"); ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(status(), "Drum sounds missing: snardrum.raw, tambourn.raw — drum notes are skipped");
    // Reads the full kit again. It is not part of this window, so without this later tests in the
    // same process would find the two sounds missing.
    instruments::prepare(samples.path().toStdString());
}

// Share onto a full disk: a library small enough to sit whole in the write
// buffer fails only as it is committed, and must not be claimed as shared.
TEST_F(LibraryWindow, AShareOntoAFullDiskKeepsTheFileAndSaysSo) {
    // Mounted over the home folder before the launch, so the library and its temporary files all
    // share the small space.
    const testdisk::SmallDisk disk(home.path());
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    start();
    share("Kept", "Ann");
    // A function called on the spot, so the file it opens is closed again before the disk is
    // filled.
    const QByteArray before = [this] {
        QFile file(plistPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // An empty result would also come from a failed read and would weaken the comparison after the
    // failed share.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(testdisk::fill(home.path() + "/filler", 4096)); // room for the lock alone
    share("Hostile", "Ann");
    EXPECT_EQ(status(), QString::fromUtf8("\u201cHostile\u201d could not be saved (the disk is "
                                          "full); it is kept here and will be written with the "
                                          "next Share."));
    EXPECT_EQ(tableText(0, 1), "Hostile\nBy Ann");
    QFile file(plistPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    restart();
    // The restart shows what truly reached the disk: the first share is there, and the one that
    // was only kept in the window is gone.
    EXPECT_EQ(tableText(0, 1), "Kept\nBy Ann");
    EXPECT_TRUE(QDir(home.path()).entryList({"*.unreadable-*"}).isEmpty());
    // The application must end before the small disk, a local of this test, goes away; TearDown
    // would come too late for that.
    app.reset();
}

// A file that may not be read is different from a damaged one: it must stay where it is, and no
// share may replace it, because its entries could still be good.
TEST_F(LibraryWindow, ALibraryThisUserMayNotReadIsLeftInPlaceAndSaysWhy) {
    start();
    share("Theirs", "Ann");
    app.reset();
    // Takes away all permissions while no application is running, so the next launch meets the
    // file in this state.
    ASSERT_EQ(::chmod(QFile::encodeName(plistPath()).constData(), 0), 0);
    {
        // Root can open a file whatever its mode bits say. This object spans the launch and the
        // share, where the bits have to count, and the application is reset before it ends.
        const testdisk::ModeBitsApply modeBits;
        start();
        EXPECT_EQ(status(), "The library could not be read (this user may not read it: Permission "
                            "denied); shares will not be saved.");
        share("Mine", "Ann");
        EXPECT_EQ(status(), QString::fromUtf8("\u201cMine\u201d could not be saved (this user "
                                              "may not read it: Permission denied); it is kept "
                                              "here and will be written with the next Share."));
        app.reset();
    }
    EXPECT_TRUE(QDir(home.path()).entryList({"*.unreadable-*"}).isEmpty());
    // Gives the owner reading and writing back, which fileOnDisk needs to look inside.
    ASSERT_EQ(::chmod(QFile::encodeName(plistPath()).constData(), 0600), 0);
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    // One entry, the old one: the share made while the file was locked away was not written behind
    // its back.
    EXPECT_EQ(file->count(), 1u);
    EXPECT_EQ(file->info(0), "Theirs\nBy Ann");
}

// A file past the cap would be moved aside at the next start, with every
// entry in it.
TEST_F(LibraryWindow, AShareThatWouldPassTheCapIsRefusedAndStaysInTheWindow) {
    {
        // One entry bringing the file to a hundred bytes under the cap.
        const std::string info = "Big\nBy Ann";
        // A first guess that only serves to measure how many bytes the XML adds around the project
        // text.
        std::size_t length = 1000;
        for (int pass = 0; pass < 2; ++pass) {
            SharedLibrary library;
            library.insertFront(std::string(length, 'p'), info, nullptr);
            const std::size_t size = library.toXml().size();
            if (pass == 0) {
                // Each p takes one byte, so adding the missing bytes to the text adds as many to
                // the file. If the first pass came to 1400 bytes, the length would become 1000 +
                // cap - 1500, and the second file would end exactly 100 bytes below the cap.
                length += SharedLibrary::kMaxBytes - 100 - size;
            } else {
                // Confirms the sum before the file is used; the test depends on a share needing
                // more than the 100 bytes that are left.
                ASSERT_EQ(size, SharedLibrary::kMaxBytes - 100);
                writeLibrary(library);
            }
        }
    }
    const qint64 before = QFileInfo(plistPath()).size();
    start();
    share("Over", "Ann");
    EXPECT_EQ(status(), QString::fromUtf8("\u201cOver\u201d was not shared: the library would be "
                                          "larger than 64 MB, more than it can read back; it "
                                          "stays in this window only."));
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 2);
    EXPECT_EQ(tableText(0, 1), "Over\nBy Ann");
    EXPECT_TRUE(delegate().unsavedShares().empty()) << "it would hold back every later Share";
    // The refusal must come before anything is written, so the large file keeps its size.
    EXPECT_EQ(QFileInfo(plistPath()).size(), before);
}

// Pictures decoded on every repaint stalled the window for seconds.
TEST_F(LibraryWindow, EachPictureIsDecodedOnceNotOnEveryRepaint) {
    {
        SharedLibrary library;
        for (int i = 0; i < 12; ++i) {
            // Each picture has its own height, from 200 to 211, and its own colour, so no two
            // entries hold the same bytes.
            QImage picture(300, 200 + i, QImage::Format_RGB32);
            picture.fill(QColor(20 * i, 100, 200));
            QByteArray png;
            QBuffer buffer(&png);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            ASSERT_TRUE(picture.save(&buffer, "PNG"));
            // insertFront takes a vector of unsigned bytes, so the PNG data is copied out of the
            // QByteArray.
            const std::vector<std::uint8_t> bytes(png.begin(), png.end());
            library.insertFront("22 serialization::archive 18 0 0 0", "P" + std::to_string(i),
                                &bytes);
        }
        writeLibrary(library);
    }
    start();
    QTableView* table = ui().sharedProjectsTableView;
    // Repaint draws at once instead of queueing, so the count on the next line already includes
    // the visible rows.
    table->viewport()->repaint();
    // Only rows that are drawn need decoding, so the number depends on the window's height: at
    // least one, at most all twelve.
    const std::size_t decoded = delegate().tableViewController()->decodedPictures();
    EXPECT_GT(decoded, 0u);
    EXPECT_LE(decoded, 12u);
    for (int i = 0; i < 3; ++i) {
        table->viewport()->repaint();
    }
    EXPECT_EQ(delegate().tableViewController()->decodedPictures(), decoded);
    // Every row once, however often it scrolls past.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass scrolls from top to bottom and the second from bottom to top, so rows
        // leave the view and come back.
        for (int row = 0; row < 12; ++row) {
            table->scrollTo(table->model()->index(pass == 0 ? row : 11 - row, 0));
            table->viewport()->repaint();
        }
    }
    EXPECT_EQ(delegate().tableViewController()->decodedPictures(), 12u);
    // A Share reloads the table: only a new picture is decoded.
    share("Plain", "Ann");
    table->viewport()->repaint();
    // Asks for every row's picture directly, visible or not, to show that the reload did not
    // discard the decoded ones.
    for (int row = 0; row < 13; ++row) {
        table->model()->index(row, 0).data(Qt::DecorationRole);
    }
    EXPECT_EQ(delegate().tableViewController()->decodedPictures(), 12u);
    // Row 1 is the last picture put in, i = 11, now below the new share. Its size of 300 x 211 is
    // scaled to width 70: 211 * 70 / 300 is 49.2, shown as 49.
    EXPECT_EQ(table->model()->index(1, 0).data(Qt::DecorationRole).value<QImage>().size(),
              QSize(70, 49)); // 300 x 211, fitted
}

TEST_F(LibraryWindow, ALongInfoIsShownAsItsFirstLinesCutShort) {
    const std::string title(1000000, 't');
    {
        SharedLibrary library;
        library.insertFront("22 serialization::archive 18 0 0 0", title + "\nBy Ann\nand more",
                            nullptr);
        library.insertFront("22 serialization::archive 18 0 0 0", "Short\nBy Bo", nullptr);
        writeLibrary(library);
    }
    start();
    EXPECT_EQ(tableText(0, 1), "Short\nBy Bo");
    const QString shown = tableText(1, 1);
    // Two cuts show in one text. The long title line stops after kShownLineChars characters and
    // gets an ellipsis; the second line is whole, and its ellipsis stands for the third line that
    // was left out.
    EXPECT_EQ(shown, QString(SharedProjectTableViewController::kShownLineChars, 't') +
                         QChar(0x2026) + "\nBy Ann" + QChar(0x2026));
    const QString tip =
        ui().sharedProjectsTableView->model()->index(1, 1).data(Qt::ToolTipRole).toString();
    // The extra character is the ellipsis at the end of the cut text.
    EXPECT_EQ(tip.size(), SharedProjectTableViewController::kToolTipChars + 1);
    // The whole text is still what a Load or a Share keeps.
    EXPECT_EQ(delegate().sharedProjects().info(1), title + "\nBy Ann\nand more");
}

// --- another window on the same home folder -------------------------------

TEST_F(LibraryWindow, AnotherWindowsShareShowsUpKeepingTheSelection) {
    start();
    share("Mine", "Ann");
    // The selection is made on row 0, so that the entry from the other window has something to
    // push down.
    selectRow(0);
    // A second application in the same process reads the same HOME and so uses the same library
    // file. As a local it is destroyed before TearDown.
    Application other([] { return nullptr; });
    other.launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other.window()));
    // The share helper works on the fixture's own window, so the other window's fields and button
    // are used directly.
    other.window().ui().titleTextField->setText("Theirs");
    other.window().ui().nameTextField->setText("Bo");
    QTest::mouseClick(other.window().ui().shareButton, Qt::LeftButton);

    // The watch sees the rename a moment later.
    for (int i = 0; i < 300 && ui().sharedProjectsTableView->model()->rowCount() < 2; ++i) {
        QTest::qWait(10);
    }
    ASSERT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 2);
    EXPECT_EQ(tableText(0, 1), "Theirs\nBy Bo");
    EXPECT_EQ(tableText(1, 1), "Mine\nBy Ann");
    const QModelIndexList selected = ui().sharedProjectsTableView->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // The selection belongs to the entry, not to the row number: "Mine" was selected in row 0 and
    // is now row 1.
    EXPECT_EQ(selected.first().row(), 1);
}

TEST_F(LibraryWindow, PastedCharactersXmlCannotCarryAreDropped) {
    start();
    QLineEdit* title = ui().titleTextField;
    // The literal is split after \x1b because B is a hexadecimal digit and would be taken into the
    // escape.
    QApplication::clipboard()->setText(QString::fromUtf8("A\x1b"
                                                         "B\x07 C") +
                                       QChar(0xffff) + QChar(0xfffe) +
                                       QString::fromUtf8("\xc3\xa9"));
    title->setFocus();
    // Pasting is the way such characters get in, so the text goes through the clipboard and not
    // through setText.
    title->paste();
    // The space and the accented letter stay; just the escape, the bell and the two code points at
    // the end of the plane are dropped.
    EXPECT_EQ(title->text(), QString::fromUtf8("AB C\xc3\xa9"));
    share(title->text(), "Ann");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->info(0), "AB C\xc3\xa9\nBy Ann");
}

// --- what the status line says ---------------------------------------------

// One sentence for each action, in the performer's words, and each replaces
// the one before.
class StatusLine;

struct StatusCase {
    const char* name;
    // Runs when HOME already names the new folder but the application does not exist yet, so files
    // written here are met by the launch.
    std::function<void(const QString& home)> before; // the home folder before launch
    std::function<void(StatusLine&)> action;
    // Worked out after the action, since the name of a moved file is not known before the launch
    // has moved it.
    std::function<QString(const QString& home)> expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

// The file is closed on return, so its bytes are on hand for whatever opens it next.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Wraps raw markup without escaping, as one item of the list. The item need not be a dictionary;
// one case passes a bare integer.
QByteArray oneEntry(const QByteArray& entry) {
    return "<plist version=\"1.0\"><array>" + entry + "</array></plist>";
}

// With anything but one moved file this returns a short text with their number. That text cannot
// match the real message, so the failure shows how many there were.
QString asideName(const QString& home) {
    const QStringList aside =
        QDir(home).entryList({"brindova2data.plist.unreadable-*"}, QDir::Files);
    return aside.size() == 1 ? aside.first() : QString("(%1 moved files)").arg(aside.size());
}

const auto nothingBefore = [](const QString&) {};
const auto nothing = [](StatusLine&) {};
// Decodes the UTF-8 bytes of the literal, which the curly quotation marks need.
QString sentence(const char* text) {
    return QString::fromUtf8(text);
}

// LibraryWindow is already a GoogleTest fixture, so the parameter comes from WithParamInterface,
// which does not add a second Test base. The using lines make protected helpers public, because
// the cases call them from lambdas outside the class.
class StatusLine : public LibraryWindow, public testing::WithParamInterface<StatusCase> {
public:
    using LibraryWindow::delegate;
    using LibraryWindow::selectRow;
    using LibraryWindow::share;
    using LibraryWindow::status;
    using LibraryWindow::ui;
    void load() { QTest::mouseClick(ui().loadButton, Qt::LeftButton); }
    // Opens the picker by a click, as a user would, and confirms the given file. The short wait
    // lets the result reach the status line.
    void pick(const QString& file) {
        QTest::mouseClick(ui().imageView, Qt::LeftButton);
        QFileDialog* dialog = delegate().picker()->dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
        QTest::qWait(20);
    }
};

// The order is fixed: prepare the folder, launch, act, and then compare. Only the last message
// counts, so a case with several actions also shows that each message replaces the one before.
TEST_P(StatusLine, SaysWhatTheActionDid) {
    GetParam().before(home.path());
    start();
    GetParam().action(*this);
    EXPECT_EQ(status(), GetParam().expected(home.path()));
}

// A case that acts on nothing checks the message of the launch itself. The texts differ by what
// became of the file: a damaged, unwritable or too large one names its new place, while a pipe is
// left alone and shares are said not to be saved.
INSTANTIATE_TEST_SUITE_P(
    , StatusLine,
    testing::Values(
        StatusCase{"ATitledShare", nothingBefore, [](StatusLine& s) { s.share("Song", "Ann"); },
                   [](const QString&) { return sentence("Shared \u201cSong\u201d."); }},
        StatusCase{"AnUntitledShare", nothingBefore, [](StatusLine& s) { s.share("", "Ann"); },
                   [](const QString&) { return sentence("Shared the untitled project."); }},
        StatusCase{"ALoad", nothingBefore,
                   [](StatusLine& s) {
                       s.share("Song", "Ann");
                       s.selectRow(0);
                       s.load();
                   },
                   [](const QString&) { return sentence("Loaded \u201cSong\u201d by Ann."); }},
        StatusCase{"ALoadOfAnEntryWithoutAName", nothingBefore,
                   [](StatusLine& s) {
                       s.share("Song", "");
                       s.selectRow(0);
                       s.load();
                   },
                   [](const QString&) { return sentence("Loaded \u201cSong\u201d."); }},
        StatusCase{"ALoadOfAnEntryWithoutAProject",
                   [](const QString& home) {
                       writeFile(home + "/brindova2data.plist",
                                 oneEntry("<dict><key>info</key><string>I</string></dict>"));
                   },
                   [](StatusLine& s) {
                       s.selectRow(0);
                       s.load();
                   },
                   [](const QString&) { return sentence("This entry holds no project."); }},
        StatusCase{"ARefusedLoad",
                   [](const QString& home) {
                       writeFile(home + "/brindova2data.plist",
                                 oneEntry("<dict><key>project</key><string>not a project</string>"
                                          "<key>info</key><string>Bad\nBy Bo</string></dict>"));
                   },
                   [](StatusLine& s) {
                       s.selectRow(0);
                       s.load();
                   },
                   [](const QString&) {
                       return sentence(
                           "\u201cBad\u201d could not be loaded: not a project archive.");
                   }},
        StatusCase{"AGoodLoadAfterARefusedOne",
                   [](const QString& home) {
                       writeFile(home + "/brindova2data.plist",
                                 oneEntry("<dict><key>project</key><string>not a project</string>"
                                          "<key>info</key><string>Bad\nBy Bo</string></dict>"));
                   },
                   [](StatusLine& s) {
                       // The share goes in above the bad entry, which becomes row 1. Loading that
                       // row first and row 0 second shows that a refusal does not hinder the next
                       // load.
                       s.share("Song", "Ann");
                       s.selectRow(1);
                       s.load();
                       s.selectRow(0);
                       s.load();
                   },
                   [](const QString&) { return sentence("Loaded \u201cSong\u201d by Ann."); }},
        StatusCase{"ALaunchWithAnUnreadableFile",
                   [](const QString& home) {
                       writeFile(home + "/brindova2data.plist", "<plist><array><dict>");
                   },
                   nothing,
                   [](const QString& home) {
                       return sentence("The library could not be read (it is not a property "
                                       "list); it was moved to %1 and starts empty.")
                           .arg(asideName(home));
                   }},
        StatusCase{"ALaunchWithAValueARewriteWouldChange",
                   [](const QString& home) {
                       writeFile(home + "/brindova2data.plist",
                                 oneEntry("<integer>1000000000000000000000000000000</integer>"));
                   },
                   nothing,
                   [](const QString& home) {
                       return sentence("The library could not be read (it holds values that "
                                       "writing it back would change); it was moved to %1 and "
                                       "starts empty.")
                           .arg(asideName(home));
                   }},
        StatusCase{"ALaunchWithAFilePastTheSizeCap",
                   [](const QString& home) {
                       QFile big(home + "/brindova2data.plist");
                       ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                       // Sets the length to one byte over the cap without writing any data, so the
                       // case is quick in spite of the size.
                       ASSERT_TRUE(big.resize(qint64(SharedLibrary::kMaxBytes) + 1));
                   },
                   nothing,
                   [](const QString& home) {
                       return sentence("The library could not be read (it is larger than 64 "
                                       "MB); it was moved to %1 and starts empty.")
                           .arg(asideName(home));
                   }},
        StatusCase{"ALaunchWithAPipe",
                   [](const QString& home) {
                       // A pipe without a writer would block a plain open for reading, so the
                       // launch has to see what kind of file it is before it waits on it.
                       ASSERT_EQ(::mkfifo(QFile::encodeName(home + "/brindova2data.plist"), 0600),
                                 0);
                   },
                   nothing,
                   [](const QString&) {
                       return sentence("The library could not be read (it is not a regular "
                                       "file); shares will not be saved.");
                   }},
        StatusCase{
            "AChosenPictureAfterAFileThatIsNone",
            [](const QString& home) {
                writeFile(home + "/notes.png", "not a picture");
                QImage picture(30, 30, QImage::Format_RGB32);
                picture.fill(Qt::green);
                ASSERT_TRUE(picture.save(home + "/green.png"));
            },
            [](StatusLine& s) {
                // Drops the last part of the path: /tmp/x/brindova2data.plist becomes /tmp/x, the
                // home folder, which the action is not given directly.
                s.pick(s.delegate().plistPath().section('/', 0, -2) + "/notes.png");
                // The message in between must be checked here, because the second choice replaces
                // it.
                ASSERT_EQ(s.status(), sentence("That file is not a picture."));
                s.pick(s.delegate().plistPath().section('/', 0, -2) + "/green.png");
            },
            [](const QString&) { return sentence("The picture goes with the next Share."); }},
        StatusCase{"AShareAfterTheFileBecameAFolder", nothingBefore,
                   [](StatusLine& s) {
                       s.share("First", "Ann");
                       // The file is replaced while the window is open, so the launch was normal
                       // and the trouble first appears at the second share.
                       ASSERT_TRUE(QFile::remove(s.delegate().plistPath()));
                       ASSERT_TRUE(QDir().mkdir(s.delegate().plistPath()));
                       s.share("Second", "Ann");
                   },
                   [](const QString&) {
                       return sentence("\u201cSecond\u201d could not be saved (it is not a regular "
                                       "file); it is kept here and will be written with the next "
                                       "Share.");
                   }}),
    [](const testing::TestParamInfo<StatusCase>& test) { return std::string(test.param.name); });

// Facts no window test can bring about cheaply, worded the same way.
struct FactCase {
    const char* name;
    // Kept as a function, so the sentence is made while the test runs and not while the table of
    // cases is built.
    std::function<QString()> said;
    const char* expected;
};

void PrintTo(const FactCase& c, std::ostream* os) {
    *os << c.name;
}

class FactSentence : public testing::TestWithParam<FactCase> {};

TEST_P(FactSentence, IsOneShortSentence) {
    EXPECT_EQ(GetParam().said(), QString::fromUtf8(GetParam().expected));
}

// Sets only the kind of problem and the system's words; everything else keeps its default, which
// the sentences read as a share that was not written.
LibraryShare failedShare(LibraryProblem::Kind kind, const QString& systemError = QString()) {
    LibraryShare share;
    share.problem.kind = kind;
    share.problem.systemError = systemError;
    return share;
}

// The values are filled in by hand in place of real locks, full disks or deep nesting. Fields left
// at their defaults matter too: a kept library without a move error gets no words about moving.
INSTANTIATE_TEST_SUITE_P(
    , FactSentence,
    testing::Values(
        FactCase{"AFullDisk",
                 [] {
                     return librarystatus::shareSentence(
                         "Song", failedShare(LibraryProblem::Kind::NoSpace));
                 },
                 "\u201cSong\u201d could not be saved (the disk is full); it is kept here and "
                 "will be written with the next Share."},
        FactCase{"TheSystemsReason",
                 [] {
                     return librarystatus::shareSentence(
                         "", failedShare(LibraryProblem::Kind::System, "Permission denied"));
                 },
                 "The untitled project could not be saved (Permission denied); it is kept here "
                 "and will be written with the next Share."},
        FactCase{"AnotherWindowsLock",
                 [] {
                     return librarystatus::shareSentence("Song",
                                                         failedShare(LibraryProblem::Kind::Locked));
                 },
                 "\u201cSong\u201d could not be saved (another window kept the library locked); "
                 "it is kept here and will be written with the next Share."},
        FactCase{"AShareThatMovedAnUnreadableFileAside",
                 [] {
                     LibraryShare share;
                     share.written = true;
                     // A full path goes in, but the sentence gives the file name alone.
                     share.movedAsidePath = "/home/ann/brindova2data.plist.unreadable-1";
                     return librarystatus::shareSentence("Song", share);
                 },
                 "Shared \u201cSong\u201d; the unreadable library file was moved to "
                 "brindova2data.plist.unreadable-1."},
        FactCase{"AnUnreadableFileThatCouldNotBeMoved",
                 [] {
                     LibraryLoad load;
                     load.outcome = LibraryLoad::Outcome::Kept;
                     load.problem.kind = LibraryProblem::Kind::Refused;
                     load.problem.refusal = PlistRefusal::TooDeep;
                     // With this text set, the sentence tells of two failures: the library could
                     // neither be read nor be moved.
                     load.moveError = "Permission denied";
                     return librarystatus::loadSentence(load);
                 },
                 "The library could not be read (it is nested too deeply) nor moved aside "
                 "(Permission denied); shares will not be saved."},
        FactCase{"AShareThatWouldPassTheReadersCap",
                 [] {
                     return librarystatus::shareSentence(
                         "Song", failedShare(LibraryProblem::Kind::WouldBeTooLarge));
                 },
                 "\u201cSong\u201d was not shared: the library would be larger than 64 MB, "
                 "more than it can read back; it stays in this window only."},
        FactCase{"ALibraryThisUserMayNotRead",
                 [] {
                     LibraryLoad load;
                     load.outcome = LibraryLoad::Outcome::Kept;
                     load.problem.kind = LibraryProblem::Kind::NotPermitted;
                     load.problem.systemError = "Permission denied";
                     return librarystatus::loadSentence(load);
                 },
                 "The library could not be read (this user may not read it: Permission "
                 "denied); shares will not be saved."},
        FactCase{"ASavedProject",
                 [] { return librarystatus::savedSentence("/home/ann/song.brindova"); },
                 "Saved to /home/ann/song.brindova."},
        FactCase{"AFailedSaveOverAFile",
                 [] {
                     // The last argument says whether a file was already there. It picks the
                     // ending: the old file is as it was, or nothing was written.
                     return librarystatus::saveFailedSentence("/home/ann/song.brindova",
                                                              "the disk is full", true);
                 },
                 "The project could not be saved to /home/ann/song.brindova (the disk is full); "
                 "the file there is as it was."},
        FactCase{"AFailedSaveOfANewFile",
                 [] {
                     return librarystatus::saveFailedSentence("/home/ann/new.brindova",
                                                              "the disk is full", false);
                 },
                 "The project could not be saved to /home/ann/new.brindova (the disk is full); "
                 "nothing was written."},
        FactCase{"AnOpenedProject",
                 [] { return librarystatus::openedSentence("/home/ann/a.brindova", true, true); },
                 "Opened /home/ann/a.brindova."},
        FactCase{"AnOpenedProjectWhosePictureDoesNotDecode",
                 [] { return librarystatus::openedSentence("/home/ann/a.brindova", false, true); },
                 "Opened /home/ann/a.brindova; its picture could not be read and is left out."},
        FactCase{"AnOpenedProjectWhoseMixDoesNotRead",
                 [] { return librarystatus::openedSentence("/home/ann/a.brindova", true, false); },
                 "Opened /home/ann/a.brindova; its mix could not be read: every track at 0 dB."},
        FactCase{"AProjectFileThatIsNoFile",
                 [] {
                     return librarystatus::openFailedSentence("/home/ann/a.brindova",
                                                              "it is not a regular file");
                 },
                 "The project file /home/ann/a.brindova could not be opened: it is not a "
                 "regular file"},
        FactCase{"ARefusalOutsideALoad",
                 [] {
                     // The text has no line with a name, so the whole of it is used as the title.
                     // The reason is passed without a full stop, which the sentence adds.
                     return librarystatus::refusedSentence("Title only", "not a project "
                                                                         "archive");
                 },
                 "\u201cTitle only\u201d could not be loaded: not a project archive."}),
    [](const testing::TestParamInfo<FactCase>& test) { return std::string(test.param.name); });

// The score view's mouse edits are told by name as Ctrl+Z and Ctrl+Y walk them.
TEST_F(LibraryWindow, EachMouseEditOfTheScoreSaysWhatItTookBackOrDidAgain) {
    start();
    BV2OpenGLView& view = app->view();
    view.setScoreView(true);
    QTest::qWait(1500); // the first bar has slid into its place
    // The only bar, 100 high at the top: its label's strip, then the octave
    // from C4 in rows of 7.
    const QPoint empty(200, 90);
    // Ends with the redo, so each edit stays in force and the next one works on its result.
    const auto undoAndRedo = [&](const char* name) {
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Undid %1.").arg(name));
        QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(status(), QString("Redid %1.").arg(name));
    };
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, empty);
    ASSERT_EQ(view.tracks()[0]->numNotes(), 1u);
    undoAndRedo("the placed note");
    // Pressing on the placed note and moving before the release drags it: 50 pixels to the right
    // and 14 up, which is two rows of 7.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, empty);
    QTest::mouseMove(&view, empty + QPoint(50, -14));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, empty + QPoint(50, -14));
    undoAndRedo("the moved note");
    // One pixel to the right of where the note was dropped. The click now hits a note and takes it
    // out, where the first click on an empty spot placed one.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, empty + QPoint(51, -14));
    EXPECT_EQ(view.tracks()[0]->numNotes(), 0u);
    undoAndRedo("the note taken out");
}

} // namespace
