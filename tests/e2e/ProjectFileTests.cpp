#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString windowName(const e2e::ProgramRun& program) {
    return e2e::run("xdotool", {"getwindowname", program.windowId()});
}

// `brindova FILE`, as the desktop starts it for a project file: the window
// opens with the file's project and names it in its title.
TEST(StartingWithAProjectFile, OpensItAndNamesItInTheTitle) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Track first(88200, 0);
    first.addNote(1000, 2000, 440.0, 1.0);
    Track second(44100, 1);
    std::vector<Track*> tracks{&first, &second};
    const QString path = dir.filePath("tune.brindova");
    ASSERT_TRUE(projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr), nullptr));

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    const QString title = windowName(program);
    EXPECT_TRUE(title.startsWith("tune.brindova")) << title.toStdString();
    EXPECT_FALSE(title.contains('*')) << "a project just opened has nothing to save";
    EXPECT_EQ(program.quit(), 0);
    EXPECT_TRUE(QString::fromUtf8(program.process().readAllStandardError()).contains("Opened"));
}

TEST(StartingWithAProjectFile, AnUnreadableOneLeavesANewProjectAndSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("broken.brindova");
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a property list");
    broken.close();

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    EXPECT_TRUE(windowName(program).startsWith("Untitled"));
    EXPECT_EQ(program.quit(), 0);
    const QString said = QString::fromUtf8(program.process().readAllStandardError());
    EXPECT_TRUE(said.contains("broken.brindova could not be opened")) << said.toStdString();
}

} // namespace
