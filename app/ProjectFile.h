#pragma once

// A project file: one entry of the shared-project library on its own, an
// XML property list dictionary with "project" (the archive text), "info" and
// the optional "image", so a file and a library entry are interchangeable.
// Read through the library file's reader (a regular file, up to the reader's
// cap) and the library's own entry reader with all its checks; written
// through the same checked writer, so a failed save leaves the old file
// whole, and never larger than its reader takes. Failures
// come back as a short reason for the performer's sentence. QtCore only.
// Main thread.

#include "library/LibraryEntry.h"

#include <QString>

#include <optional>

namespace projectfile {

// The file name extension and MIME type the desktop knows project files by.
inline constexpr char kExtension[] = "brindova";
inline constexpr char kMimeType[] = "application/x-brindova-project";

// The entry a file holds, with a project in it; or nullopt and *why. The
// project's archive text is not yet checked: its reader does that.
std::optional<LibraryEntry> read(const QString& path, QString* why);

// Writes the entry; false and *why when the file could not be written.
bool write(const QString& path, const LibraryEntry& entry, QString* why);

} // namespace projectfile
