#pragma once

// `brindova --export`: the project file rendered to a sound file on this
// thread, with no window and no sound device. QtCore only.

#include "app/CommandLine.h"
#include "audio/ExportJob.h"

#include <QTextStream>

// 0 when the file is whole; otherwise 1, after one line on `err` saying why,
// and no file (not even part of one) at the destination. SIGINT or SIGTERM
// stops it, leaving no file, and the program then ends by that signal.
int runExportCommand(const CommandLine& line, QTextStream& err);

// The sentence, without its full stop, for an export that was not written
// (and not cancelled): the command line's and the window's alike.
QString exportFailure(const QString& path, const ExportResult& result);
