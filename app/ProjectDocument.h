#pragma once

// The performer's project as a file: open, save and save as; the window's
// title with the file's name and the changed-mark; and the question before
// unsaved changes are lost. Main thread.

#include "library/LibraryEntry.h"
#include "performance/Performance.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class MainWindow;
class brindova2AppDelegate;

class ProjectDocument {
public:
    ProjectDocument(MainWindow& window, brindova2AppDelegate& delegate);

    // Hears each entry a file brought in, once it plays.
    void setOpenedHandler(std::function<void(const LibraryEntry&)> opened) {
        m_opened = std::move(opened);
    }
    // Keeps the title up to date from the moment the window shows.
    void startWatching();

    // Ctrl+O: asks for a file, then opens it.
    void openWithDialog();
    // After the save question, the file's project replaces the playing one.
    // A file that cannot be read changes nothing and the status line says
    // why. True when it was opened.
    bool open(const QString& path);
    // Load puts a library entry in the project's place: what plays then is
    // the library's, unchanged, and no file holds it. Changes that made way
    // for it wait in the history, so the mark stays while there were any.
    void libraryLoadStarts() { m_loadOverChanges = hasUnsavedChanges(); }
    void takeFromLibrary();
    // Ctrl+S: to the current file, or as Ctrl+Shift+S when there is none.
    bool save();
    bool saveAs();
    // Writes the project to `path`, which becomes the current file.
    bool saveTo(const QString& path);

    const QString& filePath() const { return m_filePath; }
    // Names the project's file without reading or writing it: the next save
    // goes there. Empty: an untitled project. For good (a session's file):
    // a Load from the library keeps it too.
    void setFilePath(const QString& path, bool forGood = false);
    // Whether the project differs from what was last opened, saved or shared.
    bool hasUnsavedChanges();
    // Save / Discard / Cancel when there are unsaved changes; true when the
    // project may be replaced or the window closed.
    bool maySetProjectAside();
    // What plays now is what was last opened, saved or shared.
    void markSaved();
    void updateTitle();

private:
    MainWindow& m_window;
    brindova2AppDelegate& m_delegate;
    std::function<void(const LibraryEntry&)> m_opened;

    QString m_filePath;
    std::string m_savedInfo;
    qint64 m_savedImageKey = 0;
    // A new window's first track comes with its GL surface: until then there
    // is nothing to compare with, and that track is no change to save.
    bool m_awaitingFirstTrack = true;
    bool m_loadOverChanges = false;
    bool m_filePathForGood = false;
    // What plays counts as changed while the view's history is away from
    // where it was last saved (an edit undone clears the mark); the info and
    // the picture are compared with what was saved.
    QTimer m_changeWatch;
    // The frames of a re-time outside the history differ from what was saved.
    Performance::TimingRef m_savedTiming;
};
