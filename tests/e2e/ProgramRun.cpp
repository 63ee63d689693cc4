#include "tests/e2e/ProgramRun.h"

#include <QProcessEnvironment>
#include <QRect>
#include <QThread>

namespace e2e {

QString run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

ProgramRun::ProgramRun(const QString& home, const QStringList& arguments)
    : m_home(home.isEmpty() ? m_ownHome.path() : home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home);
    // In a sanitizer build the program's own leaks are looked for by the
    // in-process window tests; at its exit Mesa's driver is gone already and
    // its allocations would read as unknown leaks.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(BRINDOVA_PROGRAM, arguments);
}

ProgramRun::~ProgramRun() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramRun::waitForWindow(int timeoutMs) {
    if (!m_process.waitForStarted(timeoutMs)) {
        return false;
    }
    const QString pid = QString::number(m_process.processId());
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const QString found = run(
            "xdotool", {"search", "--all", "--onlyvisible", "--pid", pid, "--name", "Brindova"});
        if (!found.isEmpty()) {
            m_window = found.split('\n').first();
            run("xdotool", {"windowfocus", "--sync", m_window});
            QThread::msleep(300); // the first frames are drawn
            return true;
        }
        if (m_process.state() == QProcess::NotRunning) {
            return false;
        }
        QThread::msleep(100);
    }
    return false;
}

void ProgramRun::key(const QStringList& keys) {
    for (const QString& k : keys) {
        // To the focused window through XTEST, as a real keyboard would.
        run("xdotool", {"key", k});
        QThread::msleep(60);
    }
}

void ProgramRun::click(int x, int y) {
    run("xdotool", {"mousemove", "--window", m_window, QString::number(x), QString::number(y)});
    QThread::msleep(100);
    run("xdotool", {"click", "1"});
    QThread::msleep(100);
}

QRect ProgramRun::geometry() const {
    const QString shell = run("xdotool", {"getwindowgeometry", "--shell", m_window});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : shell.split('\n')) {
        const QStringList pair = line.split('=');
        if (pair.size() != 2) {
            continue;
        }
        const int value = pair[1].toInt();
        if (pair[0] == "X")
            x = value;
        if (pair[0] == "Y")
            y = value;
        if (pair[0] == "WIDTH")
            w = value;
        if (pair[0] == "HEIGHT")
            h = value;
    }
    return QRect(x, y, w, h);
}

int ProgramRun::quit(int timeoutMs) {
    run("xdotool", {"windowfocus", "--sync", m_window});
    run("xdotool", {"key", "ctrl+q"});
    // A played project has changes not saved: the program asks first, and
    // the run ends without keeping them.
    constexpr int kQuestionMs = 2000;
    if (!m_process.waitForFinished(kQuestionMs)) {
        run("xdotool", {"key", "alt+d"});
        if (!m_process.waitForFinished(timeoutMs)) {
            return -1;
        }
    }
    return m_process.exitCode();
}

} // namespace e2e
