/*
 * Carries one unsaved project from a stopped run to the next through a single file. keep writes
 * it, offer later reads and removes it, and the two share no state but the name path gives, so the
 * file being there is itself the sign that there is something to restore.
 */
#include "app/Recovery.h"

#include "app/Application.h"
#include "app/ProjectFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUndoStack>

namespace recovery {

QString path() {
    // QSettings takes its file name from the organization and application names, so both must be
    // set before the first call.
    return QFileInfo(QSettings().fileName())
        .absoluteDir()
        .filePath(QStringLiteral("recovery.") + QLatin1String(projectfile::kExtension));
}

bool keep(Application& application, QString* why) {
    const QString file = path();
    // mkpath also succeeds when the folder already exists, so only a real failure stops here.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        *why = QObject::tr("its folder cannot be made");
        return false;
    }
    return projectfile::write(file, application.delegate().currentEntry(), why);
}

void offer(Application& application) {
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists()) {
        return;
    }
    const QString when = QLocale().toString(info.lastModified(), QLocale::ShortFormat);
    QMessageBox question(QMessageBox::Question, QObject::tr("Unsaved project"),
                         QObject::tr("Restore the unsaved project from %1?").arg(when),
                         QMessageBox::NoButton, &application.window());
    QPushButton* restore = question.addButton(QObject::tr("&Restore"), QMessageBox::AcceptRole);
    QPushButton* discard =
        question.addButton(QObject::tr("&Discard"), QMessageBox::DestructiveRole);
    question.setDefaultButton(restore);
    question.exec();
    // Closed without an answer (a stop while it asked): asked again next time.
    if (question.clickedButton() == restore) {
        if (application.openProjectFile(file)) {
            // What was restored is saved nowhere yet.
            application.setFilePath(QString());
            // With no clean state left, undoing later edits cannot make the project count as
            // saved.
            application.view().undoStack()->resetClean();
            application.delegate().showStatus(
                QObject::tr("Restored the unsaved project from %1.").arg(when));
        }
        QFile::remove(file);
    } else if (question.clickedButton() == discard) {
        QFile::remove(file);
    }
}

} // namespace recovery
