#pragma once

// Keeps an eye on the sound output and the MIDI keyboards for the performer:
// how the output started, a lost output said once and then reopened, MIDI
// ports as they appear, a track filled to its limit, and whether an opened
// project plays in real time on this machine. Main thread.

#include "library/LibraryEntry.h"
#include "midi/MidiInput.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

class MainWindow;
class Track;
class brindova2AppDelegate;

class SoundWatch {
public:
    SoundWatch(MainWindow& window, brindova2AppDelegate& delegate);

    // Once the view has woken: says how the output started, then watches it.
    void start();
    // Plays the notes of MIDI keyboards into the current track: the ports
    // whose name holds `portFilter` (every port when empty), now and as
    // they appear.
    void startMidi(const std::string& portFilter);
    // Warns when the entry's project, now playing, takes more of the machine
    // than the audio thread can give it.
    void measure(const LibraryEntry& entry);

private:
    // main thread, once a second: a lost output is reported once, then a new
    // stream is tried until one opens.
    void watchSound();
    // main thread, once a second: connects MIDI ports that appeared.
    void watchMidi();
    // Shows a sentence about the output, kept to come back when a pause ends.
    void sayOutput(const QString& sentence);

    MainWindow& m_window;
    brindova2AppDelegate& m_delegate;

    QTimer m_timer;
    bool m_reconnecting = false;
    QString m_outputSentence;               // the last said of the output, shown again on resume
    const Track* m_fullTrackSaid = nullptr; // the last track said to be full
    // Last: its threads end before anything their notes reach goes, and the
    // notifier watching its wake-up goes before it.
    std::unique_ptr<MidiInput> m_midi;
    std::unique_ptr<QSocketNotifier> m_midiWake;
    bool m_midiDropSaid = false;
};
