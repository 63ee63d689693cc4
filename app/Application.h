#pragma once

// The window and the delegate, wired as the interface file says: the
// delegate's outlets, the buttons' and the picture's actions, the status line.

#include "app/BV2OpenGLView.h"
#include "app/MainWindow.h"
#include "app/brindova2AppDelegate.h"

#include "midi/MidiInput.h"

#include <QTimer>

#include <memory>
#include <string>

class Application {
public:
    // `audio` replaces the real stream (tests); a null one keeps it.
    explicit Application(BV2OpenGLView::AudioStreamFactory audio = nullptr);

    // Before the application object exists: the scene is drawn in immediate
    // mode, which needs a compatibility context, and its depth test needs a
    // depth buffer.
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

private:
    // main thread, once a second: a lost output is reported once, then a new
    // stream is tried until one opens.
    void watchSound();
    // main thread, once a second: connects MIDI ports that appeared.
    void watchMidi();

    MainWindow m_window;
    brindova2AppDelegate m_delegate;
    QTimer m_soundWatch;
    std::unique_ptr<MidiInput> m_midi;
    bool m_reconnecting = false;
};
