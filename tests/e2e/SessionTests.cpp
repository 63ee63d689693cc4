/*
 * Runs the real program under a session manager that the test itself plays, and checks both the
 * messages between them and what ends up on disk. A Session starts the program with the manager's
 * address in its environment. The test then answers the announce, opens a project by its path
 * prefix, plays notes with key presses and reads the project file back to count them. The announce
 * has to be answered before the open is sent, and the program shows its window only after that.
 */
#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/OscSessionManager.h"
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <signal.h>

namespace {

using e2e::OscSessionManager;

constexpr char kAnnounce[] = "/nsm/server/announce";
constexpr char kOpen[] = "/nsm/client/open";
constexpr char kSave[] = "/nsm/client/save";

// The notes of a project file, or nullopt when it does not read as one.
std::optional<unsigned int> notesIn(const QString& path) {
    const auto entry = projectfile::read(path, nullptr);
    // An empty result equals no number, so a missing or unreadable file fails a comparison such as
    // the one with 2u instead of passing for a project without notes.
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

int soundStreams() {
    const QString listed = e2e::run("pactl", {"list", "short", "sink-inputs"});
    // Splitting an empty string still gives one empty piece, so without the test for empty no
    // streams would count as 1. The list covers the whole sound server, so another player's stream
    // would count too.
    return listed.isEmpty() ? 0 : int(listed.split('\n').size());
}

// With --all a window has to match the process as well as the name. xdotool prints one id a line
// and the first is taken; when nothing matches, the split leaves one empty string, so first() has
// something to return.
QString windowNamed(qint64 pid, const QString& name) {
    return e2e::run("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                "--name", name})
        .split('\n')
        .first();
}

QString recoveryFile(const e2e::ProgramRun& program) {
    return QDir(program.home()).filePath(".config/brindova/recovery.brindova");
}

// The program started by the test's session manager, announced and answered.
class Session {
public:
    // The prefix has no extension: it is what open() sends, and projectFile() adds .brindova to
    // it, the path where the tests expect the file.
    explicit Session(const QTemporaryDir& dir) : m_prefix(dir.filePath("Brindova.nTEST")) {
        // The program takes its environment from the test's as it starts.
        qputenv("NSM_URL", m_manager.url().toUtf8());
        m_program = std::make_unique<e2e::ProgramRun>();
        // Taken out again so that a program started later from this test process does not inherit
        // a manager that is gone.
        qunsetenv("NSM_URL");
    }

    OscSessionManager& manager() { return m_manager; }
    e2e::ProgramRun& program() { return *m_program; }
    QString projectFile() const { return m_prefix + ".brindova"; }

    // Answers only when an announce came. The message is handed back either way, so that the test
    // can check its contents or fail on the empty result.
    std::optional<OscSessionManager::Message> announce() {
        auto announced = m_manager.waitFor(kAnnounce);
        if (announced) {
            m_manager.send("/reply", {kAnnounce, "Welcome.", "Test session", ":server-control:"});
        }
        return announced;
    }
    // Call it after announce(). Replies to different requests share the path /reply, so the tests
    // look at text[0], which names the request being answered.
    std::optional<OscSessionManager::Message> open() {
        m_manager.send(kOpen, {m_prefix.toStdString(), "Brindova", "nTEST"});
        return m_manager.waitFor("/reply");
    }

private:
    // Declared before the program, so it is built first, when its url() is needed, and destroyed
    // last, after the program has gone.
    OscSessionManager m_manager;
    QString m_prefix;
    std::unique_ptr<e2e::ProgramRun> m_program;
};

// A new session: the program announces itself and waits, without a window or
// a sound stream, until the session opens; then played notes make it dirty,
// and the manager's save puts them into the session's folder.
TEST(InANewSession, TheNotesPlayedAreSavedInTheSessionsFolderWhenTheManagerAsks) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("BRINDOVA_TEST_SINK"))
        << "run under scripts/with-sound.sh";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Session session(dir);
    const auto announced = session.announce();
    ASSERT_TRUE(announced) << session.program().process().readAllStandardError().toStdString();
    // Numbers are compared as text here. The last one ties the announce to the very process the
    // test started.
    const std::vector<std::string> expected = {
        "Brindova", ":dirty:", "brindova",
        "1",        "2",       std::to_string(session.program().process().processId())};
    EXPECT_EQ(announced->text, expected);

    // A window that should not appear cannot be waited for, so the program gets a second in which
    // it could wrongly show one.
    QThread::msleep(1000);
    EXPECT_TRUE(windowNamed(session.program().process().processId(), "Brindova").isEmpty())
        << "a window before the session opened";
    EXPECT_EQ(soundStreams(), 0) << "a sound stream before the session opened";

    const auto opened = session.open();
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened->text.empty());
    EXPECT_EQ(opened->text[0], kOpen);
    ASSERT_TRUE(session.program().waitForWindow());
    EXPECT_EQ(soundStreams(), 1);
    EXPECT_FALSE(QFile::exists(session.projectFile())) << "nothing to save yet";

    // Each key plays one note, which makes the 2 that the saved file is checked for below.
    session.program().key({"n", "v"});
    EXPECT_TRUE(session.manager().waitFor("/nsm/client/is_dirty"));

    // Where the project lives is the session's to say.
    const qint64 pid = session.program().process().processId();
    session.program().key({"ctrl+o"});
    QThread::msleep(1000);
    EXPECT_TRUE(windowNamed(pid, "Open a project").isEmpty()) << "Open asked for a file";
    session.program().key({"ctrl+shift+s"});
    QThread::msleep(1000);
    EXPECT_TRUE(windowNamed(pid, "Save the project").isEmpty()) << "Save As asked for a file";

    session.manager().send(kSave, {});
    // The reply is waited for before the file is read; reading at once could find the file missing
    // or half written.
    const auto saved = session.manager().waitFor("/reply");
    ASSERT_TRUE(saved);
    ASSERT_FALSE(saved->text.empty());
    EXPECT_EQ(saved->text[0], kSave);
    EXPECT_EQ(notesIn(session.projectFile()), 2u);
    EXPECT_TRUE(session.manager().waitFor("/nsm/client/is_clean"));

    // What it does not do, it says so.
    session.manager().send("/nsm/client/show_optional_gui", {});
    const auto refused = session.manager().waitFor("/error");
    ASSERT_TRUE(refused);
    // The refused path, the error code as text, and a third text that is not compared.
    ASSERT_EQ(refused->text.size(), 3u);
    EXPECT_EQ(refused->text[0], "/nsm/client/show_optional_gui");
    EXPECT_EQ(refused->text[1], "-1");

    EXPECT_EQ(session.program().quit(), 0);
}

// The manager saved first: SIGTERM ends the program at once, with no
// question and nothing written, even with notes played since.
TEST(InASessionOfAProjectSavedBefore, ItOpensAndSigtermEndsItAtOnceWritingNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Session session(dir);
    Track first(88200, 0);
    first.addNote(1000, 2000, 440.0, 1.0);
    first.addNote(3000, 2000, 330.0, 1.0);
    first.addNote(5000, 2000, 220.0, 1.0);
    std::vector<Track*> tracks{&first};
    // The program is already running, but it learns the path only from open(), so the file has to
    // be complete before that call.
    ASSERT_TRUE(projectfile::write(
        session.projectFile(), LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr),
        nullptr));
    ASSERT_TRUE(session.announce());
    const auto opened = session.open();
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened->text.empty());
    EXPECT_EQ(opened->text[0], kOpen);
    ASSERT_TRUE(session.program().waitForWindow());
    const QString title = e2e::run("xdotool", {"getwindowname", session.program().windowId()});
    EXPECT_TRUE(title.startsWith("Brindova.nTEST.brindova")) << title.toStdString();

    session.program().key({"n"});
    // Waiting for this makes sure the fourth note is in the project before the signal; otherwise
    // the count of 3 below would prove nothing.
    ASSERT_TRUE(session.manager().waitFor("/nsm/client/is_dirty"));
    kill(pid_t(session.program().process().processId()), SIGTERM);
    ASSERT_TRUE(session.program().process().waitForFinished(3000)) << "it did not end at once";
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
    // the program caught the signal and ended by itself.
    EXPECT_EQ(session.program().process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session.program().process().exitCode(), 0);
    // Three notes were written above and one was played since: 4 here would mean that the signal
    // had caused a save.
    EXPECT_EQ(notesIn(session.projectFile()), 3u);
    EXPECT_FALSE(QFile::exists(recoveryFile(session.program())));
}

// A manager that will not have it: the program ends, saying why, with no
// window ever shown.
TEST(ASessionManagerThatRefusesTheAnnounce, EndsTheProgramWithTheManagersReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Session session(dir);
    // Not announce(), which would send the welcome; here the error has to be the first answer the
    // program gets.
    ASSERT_TRUE(session.manager().waitFor(kAnnounce));
    session.manager().sendError(kAnnounce, -2, "Incompatible API version.");
    QProcess& process = session.program().process();
    ASSERT_TRUE(process.waitForFinished(5000)) << "it went on after the refusal";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains("Incompatible API version.")) << said.toStdString();
}

} // namespace
