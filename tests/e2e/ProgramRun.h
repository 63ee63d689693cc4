#pragma once

// The real program, started as a performer would start it, with a home
// folder of its own, and driven through the X server with xdotool.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace e2e {

class ProgramRun {
public:
    // home: the folder the program sees as HOME; empty for a fresh one.
    // arguments: the program's command line.
    explicit ProgramRun(const QString& home = QString(), const QStringList& arguments = {});
    ~ProgramRun();

    // Waits until the program's window is mapped and has key focus.
    bool waitForWindow(int timeoutMs = 20000);
    // Presses keys by their X names ("n", "plus", "Up", "Delete").
    void key(const QStringList& keys);
    // Clicks the left button at a point of the window, in window coordinates.
    void click(int x, int y);
    // The window's position and size on the screen.
    QRect geometry() const;

    // Closes the window (Ctrl+Q), answers Discard if the program asks to
    // save, and waits for it to end.
    int quit(int timeoutMs = 10000);
    QProcess& process() { return m_process; }
    QString home() const { return m_home; }
    QString windowId() const { return m_window; }

private:
    QTemporaryDir m_ownHome;
    QString m_home;
    QProcess m_process;
    QString m_window;
};

// Runs a command and returns its standard output; empty when it fails.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

} // namespace e2e
