#pragma once

// The window and the delegate, wired as the interface file says: the
// delegate's outlets, the buttons' and the picture's actions, the status line.
// Beside them the performer's own files: project files (open, save, save as),
// the title with the file's name and the changed-mark, the question before
// unsaved changes are lost, and the export to a sound file with its progress.

#include "app/BV2OpenGLView.h"
#include "app/MainWindow.h"
#include "app/ProjectFile.h"
#include "app/TimingSettings.h"
#include "app/brindova2AppDelegate.h"
#include "midi/MidiInput.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>

class ExportJob;
class QProgressBar;
class QPushButton;

class Application {
public:
    // `audio` replaces the real stream (tests); a null one keeps it.
    explicit Application(BV2OpenGLView::AudioStreamFactory audio = nullptr,
                         TimingSettings timing = {});
    ~Application();

    // Before the application object exists: the scene is drawn in immediate
    // mode, which needs a compatibility context. It has no depth buffer:
    // everything lies at z = 0 under a GL_LEQUAL test, so later drawing
    // covers earlier drawing with or without one, and a software renderer
    // would clear and test every pixel's depth each frame for nothing. On
    // Mesa's software renderer it rasterizes on one thread unless
    // LP_NUM_THREADS says otherwise: a frame this small costs far less CPU
    // there than split among one rasterizer thread per core, and that one
    // thread, not the main thread, waits for it.
    static void prepareSurfaceFormat();

    // Shows the window and reads the library, as launching finishes.
    void launch();
    // Plays the notes of MIDI keyboards into the current track: the ports
    // whose name holds `portFilter` (every port when empty), now and as
    // they appear.
    void startMidi(const std::string& portFilter);

    MainWindow& window() { return m_window; }
    brindova2AppDelegate& delegate() { return m_delegate; }
    BV2OpenGLView& view();

    // Ctrl+O and `brindova FILE`: after the save question, the file's project
    // replaces the playing one. A file that cannot be read changes nothing
    // and the status line says why. True when it was opened.
    bool openProjectFile(const QString& path);
    // Ctrl+S: to the current file, or as Ctrl+Shift+S when there is none.
    bool save();
    bool saveAs();
    // Writes the project to `path`, which becomes the current file.
    bool saveTo(const QString& path);
    // Ctrl+E: asks for a sound file and exports to it in the background.
    void exportWithDialog();
    void exportTo(const QString& path, bool pcm24 = false);
    void cancelExport();
    bool exporting() const { return m_export != nullptr; }

    const QString& filePath() const { return m_filePath; }
    // Names the project's file without reading or writing it: the next save
    // goes there. Empty: an untitled project.
    void setFilePath(const QString& path);
    // Whether the project differs from what was last opened, saved or shared.
    bool hasUnsavedChanges();
    // Save / Discard / Cancel when there are unsaved changes; true when the
    // project may be replaced or the window closed.
    bool maySetProjectAside();

private:
    void markSaved();
    void updateTitle();
    void watchExport();
    void showStatus(const QString& message);
    // main thread, once a second: a lost output is reported once, then a new
    // stream is tried until one opens.
    void watchSound();
    // main thread, once a second: connects MIDI ports that appeared.
    void watchMidi();

    MainWindow m_window;
    brindova2AppDelegate m_delegate;

    QString m_filePath;
    std::string m_savedInfo;
    qint64 m_savedImageKey = 0;
    // A new window's first track comes with its GL surface: until then there
    // is nothing to compare with, and that track is no change to save.
    bool m_awaitingFirstTrack = true;
    // What plays counts as changed while the view's history is away from
    // where it was last saved (an edit undone clears the mark); the info and
    // the picture are compared with what was saved.
    QTimer m_changeWatch;

    std::unique_ptr<ExportJob> m_export;
    QTimer m_exportWatch;
    QElapsedTimer m_exportClock;
    QProgressBar* m_exportProgress = nullptr;
    QPushButton* m_exportCancel = nullptr;

    QTimer m_soundWatch;
    bool m_reconnecting = false;
    // Last: its threads end before anything their notes reach goes, and the
    // notifier watching its wake-up goes before it.
    std::unique_ptr<MidiInput> m_midi;
    std::unique_ptr<QSocketNotifier> m_midiWake;
    bool m_midiDropSaid = false;
    const Track* m_fullTrackSaid = nullptr; // the last track said to be full
};
