// The real program in a Link session with LinkHut, Link's own test peer,
// all in a network namespace of their own (scripts/with-netns.sh) with a
// JACK dummy server (LinkHut plays its click through JACK): the tempo one
// sets reaches the other within a second, both ways, and the project
// re-timed by the session's tempo exports with its notes at the new frames.

#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#define SKIP_OUTSIDE_A_NAMESPACE()                                                                 \
    do {                                                                                           \
        if (const char* why = std::getenv("BRINDOVA_NO_NETNS")) {                                  \
            GTEST_SKIP() << "no network namespace for the peers: " << why;                         \
        }                                                                                          \
        if (std::getenv("BRINDOVA_IN_NETNS") == nullptr) {                                         \
            GTEST_SKIP() << "run under scripts/with-netns.sh, so Link stays off the network";      \
        }                                                                                          \
    } while (false)

// LinkHut on a pseudo-terminal, as a performer types at it: `a` joins or
// leaves, `w` / `e` make the tempo 1 BPM slower / faster, space starts and
// stops. Its status row is read back from what it prints.
class LinkHut {
public:
    struct Row {
        bool enabled = false;
        int peers = 0;
        double bpm = 0.0;
        bool playing = false;
    };

    LinkHut() {
        m_pid = forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            execlp("LinkHut", "LinkHut", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~LinkHut() {
        if (m_pid > 0) {
            type("q");
            for (int i = 0; i < 50 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
                QThread::msleep(20);
            }
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0) {
            close(m_terminal);
        }
    }
    LinkHut(const LinkHut&) = delete;
    LinkHut& operator=(const LinkHut&) = delete;

    bool started() const { return m_pid > 0; }
    void type(const char* keys) {
        for (const char* key = keys; *key != '\0'; ++key) {
            read(0);
            static_cast<void>(write(m_terminal, key, 1));
            QThread::msleep(50); // a key per turn of its loop
        }
    }
    // The newest status row it printed, after reading for up to `ms`.
    std::optional<Row> row(int ms = 0) {
        read(ms);
        static const QRegularExpression pattern(
            R"((yes|no)\s+\|\s+(\d+)\s+\|\s+\d+\s+\|\s+(?:yes|no)\s+\[(\w+)\]\s+\|\s+([0-9.]+))");
        std::optional<Row> newest;
        for (auto match = pattern.globalMatch(m_printed); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            newest = Row{found.captured(1) == "yes", found.captured(2).toInt(),
                         found.captured(4).toDouble(), found.captured(3) == "playing"};
        }
        // What was printed before the newest row is no longer needed.
        if (m_printed.size() > 100000) {
            m_printed = m_printed.right(1000);
        }
        return newest;
    }
    bool waitFor(int ms, const std::function<bool(const Row&)>& done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (const std::optional<Row> now = row(20); now && done(*now)) {
                return true;
            }
        }
        return false;
    }

private:
    void read(int ms) {
        pollfd ready{m_terminal, POLLIN, 0};
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        while (poll(&ready, 1, std::max(0, ms - int(clock.elapsed()))) > 0) {
            const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            m_printed += QString::fromLatin1(buffer, int(got));
        }
    }

    int m_terminal = -1;
    pid_t m_pid = -1;
    QString m_printed;
};

// The program's status sentences so far, waited for.
bool said(e2e::ProgramRun& program, QString& all, const QString& sentence, int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        all += QString::fromUtf8(program.process().readAllStandardError());
        if (all.contains(sentence)) {
            return true;
        }
        program.process().waitForReadyRead(20);
    } while (clock.elapsed() < ms);
    return false;
}

struct Placed {
    unsigned int start;
    double frequency;
    double amplitude;
};
// Each louder than the one before, so its start stands out over the last one's tail.
const Placed kNotes[] = {{2000, 440.0, 0.1}, {50000, 220.0, 0.3}, {100001, 330.0, 1.0}};

QString writeProject(const QTemporaryDir& dir) {
    Track loop(176400, 0); // eight beats at 120
    for (const Placed& note : kNotes) {
        loop.addNote(note.start, note.start + 1000, note.frequency, note.amplitude);
    }
    std::vector<Track*> tracks{&loop};
    LibraryEntry entry(writeProjectArchive(&tracks), "Shared\nBy B", nullptr);
    entry.setReal(LibraryEntry::kTempoKey, 120.0);
    entry.setInteger(LibraryEntry::kBeatsKey, 8);
    const QString path = dir.filePath("shared.brindova");
    return projectfile::write(path, entry, nullptr) ? path : QString();
}

std::vector<float> exported(const QString& project, const QString& out) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRINDOVA_PROGRAM), {"--export", out, "--passes", "1", project});
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    SF_INFO info{};
    SNDFILE* file = sf_open(out.toUtf8().constData(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "no export at " << out.toStdString();
        return {};
    }
    std::vector<float> sound(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, sound.data(), info.frames);
    sf_close(file);
    std::vector<float> first(std::size_t(info.frames));
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = sound[i * std::size_t(info.channels)];
    }
    return first;
}

// The program with the project joined to the session, and LinkHut joined too.
class WithLinkHut : public testing::Test {
protected:
    void SetUp() override {
        SKIP_OUTSIDE_A_NAMESPACE(); // before anything joins a session
        ASSERT_TRUE(m_hut.started());
        ASSERT_TRUE(m_dir.isValid());
        m_project = writeProject(m_dir);
        ASSERT_FALSE(m_project.isEmpty());
        m_program.emplace(QString(), QStringList{"--audio", "jack", "--link", m_project});
        ASSERT_TRUE(m_program->waitForWindow()) << stderrText();
        ASSERT_TRUE(said(*m_program, m_said, "Link: 0 peers, 120.0 BPM", 5000))
            << m_said.toStdString();
        m_hut.type("a");
        ASSERT_TRUE(said(*m_program, m_said, "Link: 1 peer, 120.0 BPM", 5000))
            << m_said.toStdString();
        ASSERT_TRUE(m_hut.waitFor(2000, [](const LinkHut::Row& row) {
            return row.enabled && row.peers == 1 && std::abs(row.bpm - 120.0) < 0.005;
        }));
    }
    std::string stderrText() {
        return (m_said + QString::fromUtf8(m_program->process().readAllStandardError()))
            .toStdString();
    }

    LinkHut m_hut; // out of any session until it is told `a`
    QTemporaryDir m_dir;
    QString m_project;
    std::optional<e2e::ProgramRun> m_program;
    QString m_said;
};

TEST_F(WithLinkHut, ItsTempoReachesTheProjectWithinASecondAndTheExportStrikesAtTheNewFrames) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_hut.type("eeee");
    QElapsedTimer sinceLast;
    sinceLast.start();
    ASSERT_TRUE(said(*m_program, m_said, "Link: 1 peer, 124.0 BPM", 3000)) << m_said.toStdString();
    EXPECT_LT(sinceLast.elapsed(), 1000);

    // Saved as the session left it: the loop and its notes at 124.
    m_program->key({"ctrl+s"});
    ASSERT_TRUE(said(*m_program, m_said, "Saved", 5000)) << m_said.toStdString();
    const std::vector<float> sound = exported(m_project, m_dir.filePath("shared.wav"));
    const unsigned int loop = tempo::loopFrames(124.0, 8, 44100.0);
    ASSERT_GE(sound.size(), std::size_t(loop));
    for (const Placed& note : kNotes) {
        const std::size_t expected = std::size_t(tempo::scaled(note.start, 120.0 / 124.0));
        float tail = 0.0f;
        for (std::size_t i = expected - 1500; i < expected - 100; ++i) {
            tail = std::max(tail, std::abs(sound[i]));
        }
        const std::size_t heard = testsupport::firstAbove(sound, 2.0 * tail + 1e-4, expected - 100);
        EXPECT_NEAR(double(heard), double(expected), 1.0) << note.frequency;
    }
    EXPECT_EQ(m_program->quit(), 0);
}

TEST_F(WithLinkHut, TheProjectsTempoReachesItWithinASecond) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_program->key({"F7", "F7", "F7"});
    QElapsedTimer sinceLast;
    sinceLast.start();
    EXPECT_TRUE(m_hut.waitFor(
        1000, [](const LinkHut::Row& row) { return std::abs(row.bpm - 123.0) < 0.005; }))
        << "LinkHut's tempo: " << m_hut.row().value_or(LinkHut::Row{}).bpm;
    EXPECT_LT(sinceLast.elapsed(), 1000);
    EXPECT_TRUE(said(*m_program, m_said, "Link: 1 peer, 123.0 BPM", 1000)) << m_said.toStdString();
    EXPECT_EQ(m_program->quit(), 0);
}

TEST_F(WithLinkHut, ThePeersGoingAndF12LeavingAreSaid) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_hut.type("a");
    EXPECT_TRUE(said(*m_program, m_said, "Link: 0 peers, 120.0 BPM", 10000))
        << m_said.toStdString();
    m_program->key({"F12"});
    EXPECT_TRUE(said(*m_program, m_said, "Link off", 2000)) << m_said.toStdString();
    EXPECT_EQ(m_program->quit(), 0);
}

TEST_F(WithLinkHut, WithStartStopSyncSpaceLeadsTheSessionAndFollowsIt) {
    SKIP_OUTSIDE_A_NAMESPACE();
    m_program->key({"shift+F12"});
    ASSERT_TRUE(said(*m_program, m_said, "Link start/stop sync on", 2000)) << m_said.toStdString();
    m_hut.type("s ");
    ASSERT_TRUE(m_hut.waitFor(2000, [](const LinkHut::Row& row) { return row.playing; }));

    // Space here pauses the loops and stops LinkHut, and starts them both again.
    m_program->key({"space"});
    EXPECT_TRUE(m_hut.waitFor(1000, [](const LinkHut::Row& row) { return !row.playing; }));
    m_program->key({"space"});
    EXPECT_TRUE(m_hut.waitFor(1000, [](const LinkHut::Row& row) { return row.playing; }));

    // LinkHut's space stops and starts the loops.
    m_hut.type(" ");
    EXPECT_TRUE(said(*m_program, m_said, "Link: the session stopped", 1000))
        << m_said.toStdString();
    m_hut.type(" ");
    EXPECT_TRUE(said(*m_program, m_said, "Link: the session plays", 1000)) << m_said.toStdString();
    EXPECT_EQ(m_program->quit(), 0);
}

} // namespace
