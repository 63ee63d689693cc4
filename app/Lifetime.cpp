#include "app/Lifetime.h"

#include "app/Application.h"
#include "app/NsmClient.h"
#include "app/ProjectFile.h"
#include "app/Recovery.h"
#include "app/SignalWatch.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

// Only what is done: no optional GUI (the window is the program) and no
// switch (a session of another project starts the program anew).
constexpr char kCapabilities[] = ":dirty:";

} // namespace

Lifetime::Lifetime(std::function<std::unique_ptr<Application>()> make, QString projectFile)
    : m_make(std::move(make)), m_projectFile(std::move(projectFile)) {}

Lifetime::~Lifetime() = default;

bool Lifetime::begin() {
    m_signals = std::make_unique<SignalWatch>();
    connect(m_signals.get(), &SignalWatch::stopAsked, this, [this](int signal) { stop(signal); });

    const QByteArray url = qgetenv("NSM_URL");
    if (url.isEmpty()) {
        m_application = m_make();
        if (!m_projectFile.isEmpty()) {
            m_application->openProjectFile(m_projectFile);
        }
        recovery::offer(*m_application);
        if (m_stopping) {
            // Stopped while it asked, before the run's own loop began: the
            // exit is for that loop.
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        }
        return true;
    }
    QString why;
    m_session = NsmClient::connectTo(url, &why);
    if (m_session == nullptr) {
        std::fprintf(stderr, "brindova: %s\n", qPrintable(why));
        return false;
    }
    connect(m_session.get(), &NsmClient::refused, this, [](const QString& message) {
        std::fprintf(stderr, "brindova: the session manager refused it: %s\n", qPrintable(message));
        QCoreApplication::exit(1);
    });
    connect(m_session.get(), &NsmClient::openAsked, this,
            [this](const QString& path) { openSession(path); });
    connect(m_session.get(), &NsmClient::saveAsked, this, [this] { saveSession(); });
    // Until the session opens there is no window to close.
    QApplication::setQuitOnLastWindowClosed(false);
    m_session->announce(QStringLiteral("Brindova"), QLatin1String(kCapabilities),
                        QFileInfo(QCoreApplication::arguments().value(0)).fileName(),
                        int(getpid()));
    return true;
}

void Lifetime::openSession(const QString& path) {
    if (m_application != nullptr) {
        m_session->fail(NsmClient::kOpen, NsmClient::NotNow,
                        tr("Brindova opens one session per start"));
        return;
    }
    m_application = m_make();
    QApplication::setQuitOnLastWindowClosed(true);
    // The session decides where the project lives.
    const QKeySequence saveAs(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    for (QAction* action : m_application->window().actions()) {
        if (action->shortcut() == QKeySequence(QKeySequence::Open) ||
            action->shortcut() == saveAs) {
            action->setEnabled(false);
        }
    }
    m_application->window().installEventFilter(this);

    m_sessionFile = path + QLatin1Char('.') + QLatin1String(projectfile::kExtension);
    const QString& file = m_sessionFile;
    if (!QFile::exists(file)) {
        m_application->setFilePath(file, true);
        m_session->reply(NsmClient::kOpen, tr("A new project, to be saved in %1.").arg(file));
    } else if (m_application->openProjectFile(file)) {
        m_session->reply(NsmClient::kOpen, tr("Opened %1.").arg(file));
    } else {
        m_application->setFilePath(file, true);
        m_session->fail(NsmClient::kOpen, NsmClient::BadProject,
                        tr("The project file %1 could not be opened.").arg(file));
    }
}

void Lifetime::saveSession() {
    if (m_application == nullptr) {
        m_session->fail(NsmClient::kSave, NsmClient::NoSessionOpen, tr("No session is open."));
        return;
    }
    // A Load from the library leaves the project without a file; the
    // session's is still where it goes.
    const QString& file = m_sessionFile;
    if (m_application->saveTo(file)) {
        m_session->reply(NsmClient::kSave, tr("Saved to %1.").arg(file));
    } else {
        m_session->fail(NsmClient::kSave, NsmClient::General,
                        tr("The project could not be saved to %1.").arg(file));
    }
}

// The title's changed-mark follows every change, the undo history's clean
// state among them: the session manager hears the same.
bool Lifetime::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ModifiedChange && m_session != nullptr &&
        m_application != nullptr && watched == &m_application->window()) {
        m_session->setDirty(m_application->window().isWindowModified());
    }
    return QObject::eventFilter(watched, event);
}

void Lifetime::stop(int) {
    m_stopping = true;
    if (m_session != nullptr || m_application == nullptr) {
        QCoreApplication::exit(0);
        return;
    }
    if (m_application->hasUnsavedChanges()) {
        QString why;
        if (!recovery::keep(*m_application, &why)) {
            // Nothing is lost unasked: the window's own question comes.
            m_application->delegate().showStatus(
                tr("The unsaved project could not be kept in %1: %2").arg(recovery::path(), why));
            m_application->window().close();
            return;
        }
    }
    m_application->window().setCloseGuard([] { return true; });
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}
