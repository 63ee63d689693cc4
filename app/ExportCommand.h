#pragma once

// `brindova --export`: the project file rendered to a sound file on this
// thread, with no window and no sound device. QtCore only.

#include "app/CommandLine.h"

#include <QTextStream>

// 0 when the file is whole; otherwise 1, after one line on `err` saying why,
// and no file (not even part of one) at the destination.
int runExportCommand(const CommandLine& line, QTextStream& err);
