/*
 * Stops the real program with signals and checks what happens to notes that were not saved. Each
 * test gives the program a temporary home, so the recovery file starts out absent or is put there
 * by the test, and a second program started on the same home finds what the first one left. The
 * tests drive the windows through xdotool and poll for the results, then count the notes in the
 * recovery file to tell a kept project from a lost or empty one.
 */
#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <signal.h>

namespace {

constexpr int kStopMs = 5000;

std::optional<unsigned int> notesIn(const QString& path) {
    const auto entry = projectfile::read(path, nullptr);
    // Empty when the file is missing or holds no project, so that a comparison with a count fails
    // rather than seeing 0 notes.
    if (!entry || !entry->project()) {
        return std::nullopt;
    }
    const TrackList tracks = readProjectArchive(*entry->project());
    if (!tracks) {
        return std::nullopt;
    }
    unsigned int notes = 0;
    for (const Track* track : *tracks) {
        notes += track->numNotes();
    }
    return notes;
}

QString recoveryFile(const QString& home) {
    return QDir(home).filePath(".config/brindova/recovery.brindova");
}

// The id of the program's visible window whose name holds `name`, waited for.
QString waitForWindowNamed(e2e::ProgramRun& program, const QString& name, int timeoutMs = 10000) {
    // Only the sleeps are counted, not the time xdotool takes: 10000 ms means 100 tries and lasts
    // somewhat longer. A window that is absent costs the whole timeout, which is why checks for
    // absence pass 1000, or 10 tries.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const QString found =
            e2e::run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                 QString::number(program.process().processId()), "--name", name});
        if (!found.isEmpty()) {
            return found.split('\n').first();
        }
        QThread::msleep(100);
    }
    return QString();
}

bool titleMarksChanges(e2e::ProgramRun& program, int timeoutMs = 3000) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        // The star in the title is how the tests see that the project has unsaved changes.
        if (e2e::run("xdotool", {"getwindowname", program.windowId()}).contains('*')) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// Sends the signal; true when the program then ended by itself with status 0.
bool stopsCleanly(e2e::ProgramRun& program, int signal) {
    kill(pid_t(program.process().processId()), signal);
    // The order matters: exit status and code mean something only once the process has finished.
    // Death by the signal itself gives CrashExit and so counts as false.
    return program.process().waitForFinished(kStopMs) &&
           program.process().exitStatus() == QProcess::NormalExit &&
           program.process().exitCode() == 0;
}

// Two notes played and not saved, then the program is stopped.
void playTwoNotesAndStop(e2e::ProgramRun& program, int signal) {
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    program.key({"n", "v"});
    // The star shows that the keys have reached the project; a signal sent earlier could stop the
    // program before there was anything to keep.
    ASSERT_TRUE(titleMarksChanges(program));
    ASSERT_TRUE(stopsCleanly(program, signal))
        << program.process().readAllStandardError().toStdString();
}

// One signal to stop with; the name becomes the end of the test's name, so it may hold only
// letters, digits and underscores.
struct Stop {
    const char* name;
    int signal;
};

class StoppingWithUnsavedNotes : public ::testing::TestWithParam<Stop> {};

// No one is there to answer a question: the notes go to the recovery file.
TEST_P(StoppingWithUnsavedNotes, KeepsThemInTheRecoveryFileWithoutAsking) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The folder is declared before the program and so is removed after the program has been
    // destroyed.
    e2e::ProgramRun program(home.path());
    playTwoNotesAndStop(program, GetParam().signal);
    EXPECT_EQ(notesIn(recoveryFile(home.path())), 2u);
}

INSTANTIATE_TEST_SUITE_P(, StoppingWithUnsavedNotes,
                         ::testing::Values(Stop{"Interrupt", SIGINT}, Stop{"Terminate", SIGTERM}),
                         [](const auto& stop) { return std::string(stop.param.name); });

TEST(StoppingWithNothingUnsaved, EndsAtOnceAndLeavesNoRecoveryFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    e2e::ProgramRun program(home.path());
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    kill(pid_t(program.process().processId()), SIGTERM);
    // A tighter limit than kStopMs, since with nothing to keep the program should end without
    // delay.
    ASSERT_TRUE(program.process().waitForFinished(2000)) << "it did not end at once";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_FALSE(QFile::exists(recoveryFile(home.path())));
}

// The next start asks; Restore brings the notes back, still unsaved: a
// second stop keeps them again.
TEST(StartingAfterAStopWithUnsavedNotes, RestoreBringsTheNotesBack) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        // The inner scope destroys the first program before the second starts on the same home.
        e2e::ProgramRun first(home.path());
        playTwoNotesAndStop(first, SIGTERM);
    }
    ASSERT_TRUE(QFile::exists(recoveryFile(home.path())));

    e2e::ProgramRun second(home.path());
    const QString question = waitForWindowNamed(second, "Unsaved project");
    ASSERT_FALSE(question.isEmpty()) << "no question about the unsaved project";
    // The question needs the keyboard focus before the shortcut is sent, and --sync waits until it
    // has it.
    e2e::run("xdotool", {"windowfocus", "--sync", question});
    second.key({"alt+r"});
    ASSERT_TRUE(second.waitForWindow());
    EXPECT_TRUE(waitForWindowNamed(second, "Unsaved project", 1000).isEmpty());
    EXPECT_FALSE(QFile::exists(recoveryFile(home.path()))) << "what was restored stays offered";
    EXPECT_TRUE(titleMarksChanges(second)) << "what was restored counts as saved";
    ASSERT_TRUE(stopsCleanly(second, SIGTERM));
    // The file was seen to be gone after Restore, so these 2 notes can only come from the second
    // stop.
    EXPECT_EQ(notesIn(recoveryFile(home.path())), 2u);
}

// A recovery file of one note, as a stop leaves it.
void leaveRecoveryFile(const QString& home) {
    // One note, where playTwoNotesAndStop() leaves two. The track list only points at this local
    // track, so the archive is written before the function returns.
    Track track(88200, 0);
    track.addNote(1000, 2000, 440.0, 1.0);
    std::vector<Track*> tracks{&track};
    // The home is fresh and no program has run in it yet, so the folder has to be made first.
    ASSERT_TRUE(QDir().mkpath(QDir(home).filePath(".config/brindova")));
    ASSERT_TRUE(projectfile::write(
        recoveryFile(home), LibraryEntry(writeProjectArchive(&tracks), "\nBy ", nullptr), nullptr));
}

TEST(StartingAfterAStopWithUnsavedNotes, DiscardRemovesTheRecoveryFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    leaveRecoveryFile(home.path());

    e2e::ProgramRun program(home.path());
    const QString question = waitForWindowNamed(program, "Unsaved project");
    ASSERT_FALSE(question.isEmpty()) << "no question about the unsaved project";
    e2e::run("xdotool", {"windowfocus", "--sync", question});
    program.key({"alt+d"});
    ASSERT_TRUE(program.waitForWindow());
    EXPECT_TRUE(waitForWindowNamed(program, "Unsaved project", 1000).isEmpty());
    EXPECT_FALSE(QFile::exists(recoveryFile(home.path())));
    // Looks for the star for a full second, as a project loaded late would show only then.
    EXPECT_FALSE(titleMarksChanges(program, 1000)) << "a discarded project was loaded";
    EXPECT_TRUE(stopsCleanly(program, SIGTERM));
    EXPECT_FALSE(QFile::exists(recoveryFile(home.path())));
}

// A stop while the question is up answers nothing: the next start asks again.
TEST(StartingAfterAStopWithUnsavedNotes, AStopWhileItAsksKeepsTheRecoveryFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    leaveRecoveryFile(home.path());

    e2e::ProgramRun program(home.path());
    ASSERT_FALSE(waitForWindowNamed(program, "Unsaved project").isEmpty());
    // No key was sent, so the program has to end with status 0 while its question is still open.
    ASSERT_TRUE(stopsCleanly(program, SIGTERM));
    EXPECT_EQ(notesIn(recoveryFile(home.path())), 1u);
}

} // namespace
