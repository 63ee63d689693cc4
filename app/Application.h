#pragma once

// The window and the delegate, wired as the interface file says: the
// delegate's outlets, the buttons' and the picture's actions, the status line
// and the keys of the window's commands. Beside them the rooms that do the
// work: the project as a file (ProjectDocument), the export to a sound file
// (ExportController) and the watch over sound and MIDI (SoundWatch).

#include "app/BV2OpenGLView.h"
#include "app/ClockOutput.h"
#include "app/ExportController.h"
#include "app/LinkFollower.h"
#include "app/MainWindow.h"
#include "app/ProjectDocument.h"
#include "app/SoundWatch.h"
#include "app/TimingSettings.h"
#include "app/UndoStatus.h"
#include "app/brindova2AppDelegate.h"

#include <QString>

#include <string>

class Application {
public:
    // `audio` replaces the real stream (tests); a null one keeps it.
    explicit Application(BV2OpenGLView::AudioStreamFactory audio = nullptr,
                         TimingSettings timing = {});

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
    void startMidi(const std::string& portFilter) { m_sound.startMidi(portFilter); }
    // MIDI clock to the JACK MIDI inputs whose name holds `port` (none: empty).
    void startMidiClock(const std::string& port) { m_clock.start(view(), m_delegate, port); }
    // The Link session (F12, --link).
    LinkFollower& link() { return m_link; }

    MainWindow& window() { return m_window; }
    brindova2AppDelegate& delegate() { return m_delegate; }
    BV2OpenGLView& view();

    // The project file (see ProjectDocument).
    bool openProjectFile(const QString& path) { return m_document.open(path); }
    bool save() { return m_document.save(); }
    bool saveAs() { return m_document.saveAs(); }
    bool saveTo(const QString& path) { return m_document.saveTo(path); }
    const QString& filePath() const { return m_document.filePath(); }
    void setFilePath(const QString& path, bool forGood = false) {
        m_document.setFilePath(path, forGood);
    }
    bool hasUnsavedChanges() { return m_document.hasUnsavedChanges(); }
    bool maySetProjectAside() { return m_document.maySetProjectAside(); }

    // The export (see ExportController).
    void exportWithDialog() { m_export.exportWithDialog(); }
    void exportTo(const QString& path, bool pcm24 = false) { m_export.exportTo(path, pcm24); }
    void cancelExport() { m_export.cancel(); }
    bool exporting() const { return m_export.exporting(); }

private:
    void wireLibrary();
    void wireStatusLine();
    void wireCommands();
    // The click's keys in the status line, and the tempo field.
    void wireClickAndTempo(const TimingSettings& timing);
    void wireLink(BV2OpenGLView::AudioStreamFactory& audio);

    // Before the window: every stream the view opens tells it of its buffers.
    ClockOutput m_clock;
    MainWindow m_window;
    brindova2AppDelegate m_delegate;
    ProjectDocument m_document;
    // The export's thread and the MIDI keyboards' threads end first, before
    // anything their work reaches goes.
    ExportController m_export;
    SoundWatch m_sound;
    UndoStatus m_undo;
    LinkFollower m_link;
};
