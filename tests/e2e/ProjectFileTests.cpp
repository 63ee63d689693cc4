/*
 * Project files are written to a temporary folder with the model's own code, then handed to the
 * real program on its command line. What the program made of them is judged from outside, by its
 * window title and its standard error. Each test has to write the file before it starts the
 * program, and wait for the window before it asks for the title or quits. One suite runs the same
 * steps on a small and a very large project to see that the warning about real-time playing comes
 * only with the large one.
 */
#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The window id is filled in by waitForWindow(), so that must have succeeded before this is
// called.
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
    // The title is expected to carry the file's name, not the name stored inside it: the entry
    // says "Tune", the file "tune.brindova".
    EXPECT_TRUE(title.startsWith("tune.brindova")) << title.toStdString();
    EXPECT_FALSE(title.contains('*')) << "a project just opened has nothing to save";
    EXPECT_EQ(program.quit(), 0);
    // Reading after quit() gets everything the program wrote up to its end. The read in the
    // assertion above runs only if that assertion fails, so it takes nothing away from this one.
    EXPECT_TRUE(QString::fromUtf8(program.process().readAllStandardError()).contains("Opened"));
}

TEST(StartingWithAProjectFile, AnUnreadableOneLeavesANewProjectAndSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("broken.brindova");
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a property list");
    // Closing flushes the bytes to disk; the program started next would otherwise risk finding an
    // empty file.
    broken.close();

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    EXPECT_TRUE(windowName(program).startsWith("Untitled"));
    EXPECT_EQ(program.quit(), 0);
    const QString said = QString::fromUtf8(program.process().readAllStandardError());
    EXPECT_TRUE(said.contains("broken.brindova could not be opened")) << said.toStdString();
}

// The name becomes the test's suffix, so it must hold only letters, digits or underscores and be
// unique. tooHeavy is the expected verdict and also picks the case skipped under AddressSanitizer.
struct ProjectSize {
    const char* name;
    int tracks;
    bool tooHeavy;
};

class OpeningAProjectFile : public ::testing::TestWithParam<ProjectSize> {};

// A project of more tracks than the machine renders in real time is said to
// be so as it opens (and plays anyway); a small one is not.
TEST_P(OpeningAProjectFile, SaysWhenItIsMoreThanTheMachinePlaysInRealTime) {
#if defined(__SANITIZE_ADDRESS__)
    if (GetParam().tooHeavy) {
        GTEST_SKIP() << "a sanitized build spends minutes making a thousand tracks, and its "
                        "cost says nothing of what this machine plays in real time";
    }
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<Track>> owned;
    std::vector<Track*> tracks;
    for (int i = 0; i < GetParam().tracks; ++i) {
        owned.push_back(std::make_unique<Track>(176400, unsigned(i % 2)));
        // Each track's note starts 100 frames after the previous track's. With a thousand tracks
        // the last one runs from 99900 to 101900, still inside the 176400 frames.
        owned.back()->addNote(unsigned(100 * i), unsigned(100 * i + 2000), 440.0, 1.0);
        tracks.push_back(owned.back().get());
    }
    const QString path = dir.filePath("big.brindova");
    ASSERT_TRUE(projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Big\nBy Ann", nullptr), nullptr));

    e2e::ProgramRun program(QString(), {path});
    ASSERT_TRUE(program.waitForWindow(60000))
        << program.process().readAllStandardError().toStdString();
    // The window shows before the file is read; a thousand tracks take a
    // while to make (far longer in a sanitized build), and keys wait for it.
    QByteArray stderrText;
    // Each read empties the buffer, so the pieces are gathered here in case the message arrives
    // split. A round counts as 100 ms however long it took, which bounds the loop at 1200 rounds,
    // and it runs out quickly if the program has died.
    for (int waited = 0; !stderrText.contains("Opened") && waited < 120000; waited += 100) {
        program.process().waitForReadyRead(100);
        stderrText += program.process().readAllStandardError();
    }
    EXPECT_EQ(program.quit(60000), 0);
    // The warning may be written after "Opened", where the loop stops, so the rest of the output
    // is added once the program has ended.
    const QString said = QString::fromUtf8(stderrText + program.process().readAllStandardError());
    EXPECT_TRUE(said.contains("Opened")) << said.toStdString();
    // Comparing the two booleans checks both directions: a missing warning fails the large
    // project, and a needless one fails the small project.
    EXPECT_EQ(said.contains("more than this machine plays in real time"), GetParam().tooHeavy)
        << said.toStdString();
}

// The large case holds only while the machine cannot render a thousand tracks in real time; a
// faster one would need a higher count.
INSTANTIATE_TEST_SUITE_P(, OpeningAProjectFile,
                         ::testing::Values(ProjectSize{"TwoTracks", 2, false},
                                           ProjectSize{"AThousandTracks", 1000, true}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
