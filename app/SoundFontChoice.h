#pragma once

// Which General MIDI sound font the program plays: the one given with
// --soundfont (remembered for the next start), else the one remembered,
// else the system's. QtCore only; the settings file is the program's.

#include <QString>

struct CommandLine;

namespace soundfontchoice {

// Empty when none is given, remembered or installed.
QString chosen(const CommandLine& line);

} // namespace soundfontchoice
