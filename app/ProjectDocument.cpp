/*
 * Ties the playing project to a file on disk and keeps track of whether it has changed since.
 * markSaved records a baseline from the undo stack, the text fields, the picture and the timing;
 * hasUnsavedChanges compares the present state with it. A timer calls updateTitle, which shows the
 * outcome in the window title. Opening first asks about unsaved changes, and both a successful
 * open and a successful save end by setting a new baseline.
 */
#include "app/ProjectDocument.h"

#include "app/BV2OpenGLView.h"
#include "app/CustomImageView.h"
#include "app/LibraryStatus.h"
#include "app/MainWindow.h"
#include "app/ProjectFile.h"
#include "app/brindova2AppDelegate.h"
#include "model/TrackMix.h"
#include "ui_MainWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>

namespace {

constexpr int kChangeWatchMs = 250;

const QString kProjectFilter = QObject::tr("Brindova projects (*.%1)").arg(projectfile::kExtension);

} // namespace

ProjectDocument::ProjectDocument(MainWindow& window, brindova2AppDelegate& delegate)
    : m_window(window), m_delegate(delegate) {
    m_changeWatch.setInterval(kChangeWatchMs);
    // The window is the connection's context, so the handler is dropped when the window is
    // destroyed.
    QObject::connect(&m_changeWatch, &QTimer::timeout, &m_window, [this] { updateTitle(); });
}

void ProjectDocument::startWatching() {
    updateTitle();
    m_changeWatch.start();
}

void ProjectDocument::markSaved() {
    m_awaitingFirstTrack = false;
    Ui::MainWindow& ui = m_window.ui();
    // Every edit of what plays goes through the view's history; a project of
    // 16 000 notes takes longer to write out than a frame, four times a second.
    ui.brindova->undoStack()->setClean();
    m_savedInfo =
        brindova2AppDelegate::infoText(ui.titleTextField->text(), ui.nameTextField->text())
            .toStdString();
    // The cache key identifies the image data without comparing pixels, so putting in an equal
    // picture loaded anew still counts as a change.
    m_savedImageKey = ui.imageView->image().cacheKey();
    m_savedTiming = ui.brindova->performance().timing();
}

bool ProjectDocument::hasUnsavedChanges() {
    if (m_awaitingFirstTrack) {
        return false;
    }
    Ui::MainWindow& ui = m_window.ui();
    return !ui.brindova->undoStack()->isClean() ||
           brindova2AppDelegate::infoText(ui.titleTextField->text(), ui.nameTextField->text())
                   .toStdString() != m_savedInfo ||
           ui.imageView->image().cacheKey() != m_savedImageKey ||
           // A peer's tempo re-times the tracks outside the history.
           ui.brindova->performance().timing() != m_savedTiming;
}

void ProjectDocument::updateTitle() {
    // The first call that finds a track takes the state at that moment as the baseline, which also
    // ends the waiting.
    if (m_awaitingFirstTrack && !m_window.ui().brindova->tracks().empty()) {
        markSaved();
    }
    const QString name =
        m_filePath.isEmpty() ? QObject::tr("Untitled") : QFileInfo(m_filePath).fileName();
    // Qt shows the [*] as an asterisk while the window is marked modified and leaves it out
    // otherwise.
    m_window.setWindowTitle(name + QStringLiteral("[*] - Brindova"));
    m_window.setWindowModified(hasUnsavedChanges());
}

bool ProjectDocument::maySetProjectAside() {
    if (!hasUnsavedChanges()) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, QObject::tr("Unsaved changes"),
                         QObject::tr("The project has changes that are neither saved nor "
                                     "shared. Save them?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &m_window);
    question.setDefaultButton(QMessageBox::Save);
    // Alt and a letter answers from the keyboard.
    question.button(QMessageBox::Save)->setText(QObject::tr("&Save"));
    question.button(QMessageBox::Discard)->setText(QObject::tr("&Discard"));
    question.button(QMessageBox::Cancel)->setText(QObject::tr("&Cancel"));
    const auto answer = QMessageBox::StandardButton(question.exec());
    if (answer == QMessageBox::Save) {
        // A cancelled file dialog or a failed write returns false here, so the project is not
        // given up unsaved.
        return save();
    }
    // Closing the box without choosing a button counts as Cancel.
    return answer == QMessageBox::Discard;
}

void ProjectDocument::openWithDialog() {
    const QString path =
        QFileDialog::getOpenFileName(&m_window, QObject::tr("Open a project"), QString(),
                                     kProjectFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty()) {
        open(path);
    }
}

bool ProjectDocument::open(const QString& path) {
    if (!maySetProjectAside()) {
        return false;
    }
    QString why;
    const auto entry = projectfile::read(path, &why);
    if (entry) {
        BV2OpenGLView& view = *m_window.ui().brindova;
        // projectfile::read only returns an entry that has a project, so it can be dereferenced
        // here.
        const QString archive = QString::fromStdString(*entry->project());
        const ProjectLoad load = view.loadProjectArchive(&archive);
        if (load.wasRefused()) {
            // A refused load leaves the file path and the baseline alone and falls through to the
            // same failure message as an unreadable file.
            why = QString::fromStdString(load.refusal);
        } else {
            // No mix, or one that does not read: 0 dB, unmuted.
            const bool mixRead = trackmix::apply(
                entry->text(LibraryEntry::kMixKey).value_or(std::string()), view.tracks());
            // The mix and the tempo come after the load because they apply to the tracks it has
            // just brought in.
            view.performance().applyTempo(entry->real(LibraryEntry::kTempoKey),
                                          entry->integer(LibraryEntry::kBeatsKey));
            const bool pictureRead = m_delegate.showEntry(*entry);
            m_filePath = QFileInfo(path).absoluteFilePath();
            // Must follow showEntry: the baseline is read from the window's text fields and image
            // view, which have to hold the new entry by then.
            markSaved();
            updateTitle();
            m_delegate.showStatus(librarystatus::openedSentence(m_filePath, pictureRead, mixRead));
            if (m_opened) {
                m_opened(*entry);
            }
            return true;
        }
    }
    m_delegate.showStatus(librarystatus::openFailedSentence(path, why));
    return false;
}

// Completes what libraryLoadStarts began: that call has to come before the load, since it notes
// whether there were changes while the old project was still in place.
void ProjectDocument::takeFromLibrary() {
    if (!m_filePathForGood) {
        m_filePath.clear();
    }
    // With changes beneath the load the old baseline stays, so the title keeps its mark.
    if (!m_loadOverChanges) {
        markSaved();
    }
    updateTitle();
}

void ProjectDocument::setFilePath(const QString& path, bool forGood) {
    m_filePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // An empty path is never kept for good.
    m_filePathForGood = forGood && !m_filePath.isEmpty();
    updateTitle();
}

bool ProjectDocument::save() {
    return m_filePath.isEmpty() ? saveAs() : saveTo(m_filePath);
}

bool ProjectDocument::saveAs() {
    QString path =
        QFileDialog::getSaveFileName(&m_window, QObject::tr("Save the project"), m_filePath,
                                     kProjectFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return false;
    }
    // "song" becomes "song.brindova", while "song.v2" already has a suffix and stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + QLatin1String(projectfile::kExtension);
    }
    return saveTo(path);
}

bool ProjectDocument::saveTo(const QString& path) {
    QString why;
    // Looked up before writing, because the failure message depends on whether a file was there
    // beforehand.
    const bool wasThere = QFileInfo::exists(path);
    if (!projectfile::write(path, m_delegate.currentEntry(), &why)) {
        m_delegate.showStatus(librarystatus::saveFailedSentence(path, why, wasThere));
        return false;
    }
    // The current file changes only after the write succeeded, so a failed Save As leaves the next
    // save going to the earlier file.
    m_filePath = QFileInfo(path).absoluteFilePath();
    markSaved();
    updateTitle();
    m_delegate.showStatus(librarystatus::savedSentence(m_filePath));
    return true;
}
