#pragma once

// What the program was started with: `brindova [FILE]` opens a project file
// in the window; `brindova --export OUT [--passes N] [--pcm24] [--click] FILE` renders
// it to a sound file and ends, with no window and no sound device. The sound
// system, the device, the latency setting, the placement of key notes and
// the MIDI ports can be chosen; `--list-devices` prints the outputs and
// ends, `--list-instruments` the instruments. Options are QCommandLineParser's, one place to add
// more. QtCore only.

#include "audio/LatencyMode.h"

#include <QString>
#include <QStringList>

#include <optional>

struct CommandLine {
    QString projectFile;     // empty: none given
    QString exportPath;      // empty: start the window
    unsigned int passes = 0; // set when exporting
    bool pcm24 = false;      // a WAV export in 24-bit integers instead of 32-bit floats
    bool click = false;      // an export with the click on every beat
    QString audio;           // "pulse", "jack" or "alsa"; empty: the first that opens
    QString device;          // an output device's name; empty: the system's default
    QString midi;            // connect only MIDI ports whose name holds this; empty: all
    bool listDevices = false;
    QString soundFont;            // the General MIDI font; empty: as remembered, or the system's
    bool listInstruments = false; // print every instrument and end
    bool verbose = false;         // the sound library's own words after the program's
    std::optional<LatencyMode> latency; // unset: as remembered
    std::optional<bool> compensation;   // unset: as remembered
    QString error;                      // a sentence when the arguments cannot be used
    bool help = false;
    bool version = false;
    QString helpText; // every option, under the program's name
    // MIDI clock to the JACK MIDI inputs whose name holds this; empty: none;
    // unset: as remembered
    std::optional<QString> midiClockOut;
    bool link = false; // join the Link session at start

    static CommandLine parse(const QStringList& arguments);
};
