#pragma once

// Unsaved changes kept through a stop without a question (SIGINT, SIGTERM):
// the project goes to a recovery file beside the settings, and the next start
// offers it back. Main thread.

#include <QString>

class Application;

namespace recovery {

// ~/.config/brindova/recovery.brindova, beside the settings file.
QString path();

// Writes the playing project to the recovery file; false and *why when it
// could not be written.
bool keep(Application& application, QString* why);

// When a recovery file is there: asks whether to restore it. Restore loads
// it as an untitled project with unsaved changes; either answer removes the
// file, and no answer leaves it for the next start.
void offer(Application& application);

} // namespace recovery
