#pragma once

// A project file: one entry of the shared-project library on its own, an
// XML property list dictionary with "project" (the archive text), "info" and
// the optional "image", so a file and a library entry are interchangeable.
// Read through the library's own reader with all its checks; written through
// QSaveFile, so a failed save leaves the old file whole. Failures come back
// as a short reason for the performer's sentence. QtCore only. Main thread.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

struct ProjectEntry {
    std::string project; // the archive text, not yet checked by the archive reader
    std::string info;
    std::vector<std::uint8_t> image; // TIFF bytes; empty for none
};

namespace projectfile {

// The file name extension and MIME type the desktop knows project files by.
inline constexpr char kExtension[] = "brindova";
inline constexpr char kMimeType[] = "application/x-brindova-project";

// The entry a file holds, or nullopt and *why.
std::optional<ProjectEntry> read(const QString& path, QString* why);

// Writes the entry; false and *why when the file could not be written.
bool write(const QString& path, const ProjectEntry& entry, QString* why);

} // namespace projectfile
