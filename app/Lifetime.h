#pragma once

// How the window's run begins and ends. On its own the window opens at once;
// under a session manager (NSM_URL) the program first announces itself and
// makes the window, and with it the sound output, only when the session
// opens, keeping its project in the session's folder. SIGINT and SIGTERM
// end the run through the event loop: under a session manager at once (it
// saved first), otherwise as the window closes, with unsaved changes kept
// in the recovery file instead of asked about.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Application;
class NsmClient;
class SignalWatch;

class Lifetime : public QObject {
    Q_OBJECT

public:
    // `make` builds the window with its sound and MIDI; `projectFile` is
    // the one the command line named, if any.
    Lifetime(std::function<std::unique_ptr<Application>()> make, QString projectFile);
    ~Lifetime() override;

    // Starts the run; false, having said why, when the session manager
    // named cannot be reached.
    bool begin();
    // Null until the window is made.
    Application* application() { return m_application.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openSession(const QString& path);
    void saveSession();
    void stop(int signal);

    std::function<std::unique_ptr<Application>()> m_make;
    QString m_projectFile;
    std::unique_ptr<SignalWatch> m_signals;
    std::unique_ptr<NsmClient> m_session;
    std::unique_ptr<Application> m_application;
    QString m_sessionFile; // where the session keeps the project
    bool m_stopping = false;
};
