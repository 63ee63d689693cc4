// A normal start on a working sound server: the program says where it plays
// and nothing else (no library's own lines), and its sound still plays on a
// thread scheduled in real time.

#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// SCHED_RR in the policy field of /proc/PID/task/TID/stat.
constexpr int kRoundRobin = 2;

bool hasRealtimeThread(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + "/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The fields after the command name, which ends at the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // policy is field 41 of the whole line, the 39th after the name
        if (fields.size() > 38 && fields[38].toInt() == kRoundRobin) {
            return true;
        }
    }
    return false;
}

TEST(StartingOnASoundServer, SaysOnlyWhereItPlays) {
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    EXPECT_EQ(program.quit(), 0);
    QStringList lines = QString::fromLocal8Bit(program.process().readAllStandardError())
                            .split('\n', Qt::SkipEmptyParts);
    // Qt's note about the test machine's missing runtime folder, which a
    // desktop session has.
    lines.removeIf([](const QString& line) { return line.startsWith("QStandardPaths:"); });
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith("Playing through PulseAudio: "))
        << lines.front().toStdString();
    EXPECT_EQ(program.process().readAllStandardOutput().toStdString(), "");
}

TEST(StartingOnASoundServer, PlaysOnARealtimeThread) {
    rlimit allowed{};
    getrlimit(RLIMIT_RTPRIO, &allowed);
    if (geteuid() != 0 && allowed.rlim_cur == 0) {
        GTEST_SKIP() << "this user may not schedule threads in real time";
    }
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow());
    EXPECT_TRUE(hasRealtimeThread(program.process().processId()));
    EXPECT_EQ(program.quit(), 0);
}

} // namespace
