#pragma once

// How the performance is timed: the stream's latency setting, whether key
// notes are placed where the performer heard the loop, the quantize grid and
// the click. Remembered with Qt's
// settings; the command line changes them for this run and from then on.

#include "app/CommandLine.h"
#include "audio/LatencyMode.h"
#include "audio/Metronome.h"
#include "model/Tempo.h"

struct TimingSettings {
    LatencyMode latency = LatencyMode::Safe;
    bool compensation = true;
    tempo::Grid grid = tempo::Grid::Off; // where a played note is stored
    bool click = false;                  // a click on every beat
    bool countIn = false;                // four clicks before a resume
    float clickLevelDb = ClickSettings::kDefaultDb;

    // The remembered settings (the defaults when none are).
    static TimingSettings remembered();
    void remember() const;
    // The grid alone, as its key changes it.
    static void rememberGrid(tempo::Grid grid);
    // The click's three, as their keys change them.
    static void rememberClick(bool click, bool countIn, float levelDb);

    // The remembered settings with what the command line gives instead.
    static TimingSettings chosen(const CommandLine& line);

    // Names the program's settings file (~/.config/brindova/brindova.conf)
    // and, when it does not exist yet, carries over what earlier builds kept
    // under Qt's default names. Called once, before the first setting is read.
    static void useProgramSettingsFile();
};
