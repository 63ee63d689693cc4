#pragma once

// The shared-project library on disk: one property-list file, read once at
// launch and rewritten whole on every Share.
//
// Nothing here may lose what the file held. A rewrite goes through QSaveFile
// (a temporary file beside it, then a rename), so a crash, a kill or a full
// disk during a Share leaves the previous library in place. A file that is
// there but cannot be read is moved aside before the first rewrite could
// replace it, and if it cannot be moved, rewrites are refused. Failures are
// handed back as text for the window to show; nothing is printed.
// QtCore only. Main thread.

#include "library/SharedLibrary.h"

#include <QString>

#include <memory>

struct LibraryLoad {
    enum class Outcome {
        Missing,    // no file yet: empty library, the first save creates it
        Read,       // the file's entries
        MovedAside, // unreadable: now at movedAsidePath, empty library
        Kept,       // unreadable and could not be moved: empty library, saves refused
    };
    Outcome outcome = Outcome::Missing;
    std::unique_ptr<SharedLibrary> library; // never null after load()
    QString movedAsidePath;                 // set for MovedAside
    QString error;                          // why the file was not read; empty for Missing, Read
};

class LibraryFile {
public:
    // path: the library file, QDir::homePath() + "/brindova2data.plist".
    explicit LibraryFile(QString path);

    const QString& path() const { return m_path; }

    // Reads the file. An unreadable one goes to
    // "<path>.unreadable-<yyyyMMdd-HHmmss>" (with "-2", "-3"... if taken).
    LibraryLoad load();

    // Writes the whole library as an XML property list. On failure the file
    // holds what it held before, and *why (if given) says what went wrong.
    [[nodiscard]] bool save(const SharedLibrary& library, QString* why = nullptr);

    // False after a load that left an unreadable file in place.
    bool mayOverwrite() const { return m_mayOverwrite; }

private:
    // Renames the file to a free unreadable-name; that name, or empty and
    // *why says why not.
    QString moveAside(QString* why) const;

    QString m_path;
    bool m_mayOverwrite = true;
};
