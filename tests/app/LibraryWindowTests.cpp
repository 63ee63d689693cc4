#include "app/Application.h"
#include "app/CustomImageView.h"
#include "app/PicturePicker.h"
#include "app/SharedProjectTableViewController.h"
#include "model/Track.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The whole window, as main builds it, with the home folder in a fresh
// temporary folder and no sound stream.
class LibraryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        app.reset();
        qputenv("HOME", savedHome);
    }

    void start() {
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        for (int i = 0; i < 100 && app->view().tracks().empty(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_EQ(app->view().tracks().size(), 1u);
    }
    void restart() {
        app.reset();
        start();
    }

    Ui::MainWindow& ui() { return app->window().ui(); }
    brindova2AppDelegate& delegate() { return app->delegate(); }
    QString plistPath() const { return home.path() + "/brindova2data.plist"; }
    QString status() { return app->window().statusBar()->currentMessage(); }

    void share(const QString& title, const QString& name) {
        ui().titleTextField->setText(title);
        ui().nameTextField->setText(name);
        QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    }
    void selectRow(int row) { ui().sharedProjectsTableView->selectRow(row); }
    QString tableText(int row, int column) {
        return ui().sharedProjectsTableView->model()->index(row, column).data().toString();
    }
    std::unique_ptr<SharedLibrary> fileOnDisk() {
        QFile file(plistPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        return SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
    }

    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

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
    app->view().keyDown("+");
    share("B", "Bob");
    const QString archiveB = app->view().projectArchive();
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

TEST_F(LibraryWindow, InfoTextIsTheTitleThenByAndTheName) {
    EXPECT_EQ(brindova2AppDelegate::infoText("Song", "Ann"), "Song\nBy Ann");
    EXPECT_EQ(brindova2AppDelegate::infoText("", ""), "\nBy ");
    EXPECT_EQ(brindova2AppDelegate::infoText("100%", "%1 %@"), "100%\nBy %1 %@");
}

TEST_F(LibraryWindow, AShareWithoutAPictureHoldsOnlyProjectInfoAndMix) {
    start();
    share("", "");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->project(0).has_value());
    EXPECT_EQ(file->info(0), "\nBy ");
    EXPECT_FALSE(file->bytes(0, "image").has_value());
    EXPECT_EQ(file->text(0, "mix"), std::string("0,0")); // one track at 0 dB, unmuted
    // Exactly three keys: nothing else in the entry's XML.
    QFile xml(plistPath());
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    EXPECT_EQ(xml.readAll().count("<key>"), 3);
}

TEST_F(LibraryWindow, APictureIsStoredAsTiffAndShownInTheTable) {
    start();
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ui().imageView->setImage(picture);
    share("Pic", "Ann");
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    const auto bytes = file->bytes(0, "image");
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GT(bytes->size(), 4u);
    EXPECT_TRUE(((*bytes)[0] == 'I' && (*bytes)[1] == 'I') ||
                ((*bytes)[0] == 'M' && (*bytes)[1] == 'M'))
        << "not TIFF";
    const QVariant shown =
        ui().sharedProjectsTableView->model()->index(0, 0).data(Qt::DecorationRole);
    ASSERT_TRUE(shown.canConvert<QImage>());
    EXPECT_EQ(shown.value<QImage>().size(), QSize(70, 35));
    EXPECT_EQ(ui().imageView->image().size(), picture.size()); // the picture stays
}

TEST_F(LibraryWindow, LoadTakesTheSelectedEntryAndNothingWithoutASelection) {
    start();
    app->view().keyDown("n");
    const QString older = app->view().projectArchive();
    share("Older", "Ann");
    app->view().keyDown("+");
    app->view().keyDown("z");
    share("Newer", "Ann");
    const QString newer = app->view().projectArchive();

    ui().sharedProjectsTableView->clearSelection();
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(app->view().projectArchive(), newer);
    EXPECT_EQ(app->view().tracks().size(), 2u);

    selectRow(1);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    EXPECT_EQ(app->view().projectArchive(), older);
    EXPECT_EQ(app->view().tracks().size(), 1u);
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 2);
    EXPECT_EQ(delegate().sharedProjects().count(), 2u);
    EXPECT_EQ(ui().titleTextField->text(), "Newer");
}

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
    QTest::qWait(20);
    EXPECT_TRUE(ui().imageView->image().isNull());

    QTest::mouseClick(ui().imageView, Qt::LeftButton);
    dialog = delegate().picker()->dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    QTest::qWait(20);
    EXPECT_EQ(ui().imageView->image().size(), QSize(70, 23));

    QTest::mouseClick(ui().imageView, Qt::LeftButton);
    delegate().picker()->dialog()->reject();
    QTest::qWait(20);
    EXPECT_EQ(ui().imageView->image().size(), QSize(70, 23));
}

TEST_F(LibraryWindow, AnUnreadableFileIsMovedAsideNotOverwritten) {
    QFile damaged(plistPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<?xml version=\"1.0\"?><plist><array><dict><key>project</key>");
    damaged.close();
    start();
    EXPECT_EQ(ui().sharedProjectsTableView->model()->rowCount(), 0);
    EXPECT_TRUE(status().contains("moved")) << status().toStdString();
    share("After", "Ann");

    const QStringList aside =
        QDir(home.path()).entryList({"brindova2data.plist.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile moved(home.path() + "/" + aside.first());
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll().startsWith("<?xml version=\"1.0\"?><plist><array><dict>"));
    auto file = fileOnDisk();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->count(), 1u);
}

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

TEST_F(LibraryWindow, ARefusedProjectIsToldAndChangesNothing) {
    start();
    app->view().keyDown("n");
    const QString before = app->view().projectArchive();
    const QString bad = "22 serialization::archive 18 0 1 0\n0 1 0 1 1 0\n1 0 0";
    app->view().loadProjectArchive(&bad);
    EXPECT_EQ(app->view().projectArchive(), before);
    EXPECT_TRUE(status().contains("could not be loaded")) << status().toStdString();
    app->view().loadProjectArchive(nullptr);
    EXPECT_EQ(app->view().projectArchive(), before);
}

} // namespace
