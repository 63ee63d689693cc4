#pragma once

// The shared-project library on disk: one property-list file, read at
// launch, read again under a lock beside it on every Share (another window
// may have shared since) and then rewritten whole.
//
// Nothing here may lose what the file held. A rewrite goes through QSaveFile
// (a temporary file beside it, then a rename), so a crash, a kill or a full
// disk during a Share leaves the previous library in place. A regular file
// that is there but cannot be read is moved aside before a rewrite could
// replace it; if it cannot be moved, or the path holds something other than
// a regular file (a folder, a pipe, a device), nothing is moved and rewrites
// are refused. Only regular files are opened, without blocking and up to
// SharedLibrary::kMaxBytes, and no rewrite may make a file larger than that.
// A file the program may not read is left in place and not replaced.
// Outcomes are handed back as facts for the window to word; nothing is
// printed. QtCore only. Main thread.

#include "library/LibraryEntry.h"
#include "library/SharedLibrary.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Why the library file (or a project file) was not read or not written.
struct LibraryProblem {
    enum class Kind {
        None,
        Refused,         // the reader's reason is in `refusal`
        NotAFile,        // a folder, a pipe, a device: nothing to read, nothing to replace
        TooLarge,        // larger than SharedLibrary::kMaxBytes
        System,          // the system's reason is in `systemError`
        NoSpace,         // the disk (or the user's quota) is full
        Locked,          // another window held the lock beside the file throughout
        NoLock,          // the lock beside the file could not be made
        KeptUnreadable,  // an unreadable file is left in place; it is not replaced
        NotPermitted,    // the program may not read it (`systemError`): left in place, not replaced
        WouldBeTooLarge, // writing it would pass what its reader takes: nothing written
        WouldChange,     // an entry in the file holds a value writing would change: `unwritable`
    };
    Kind kind = Kind::None;
    PlistRefusal refusal = PlistRefusal::None;
    plistshape::Unwritable unwritable;
    QString systemError;
    QString path; // the file concerned
};

struct LibraryLoad {
    enum class Outcome {
        Missing,    // no file yet: empty library, the first save creates it
        Read,       // the file's entries
        MovedAside, // unreadable: now at movedAsidePath, empty library
        Kept,       // unreadable and not moved: empty library, saves refused
    };
    Outcome outcome = Outcome::Missing;
    std::unique_ptr<SharedLibrary> library; // never null after load()
    QString movedAsidePath;                 // set for MovedAside
    LibraryProblem problem;                 // why the file was not read; None for Missing, Read
    QString moveError; // Kept: the system's reason the move failed; empty if not ours to move
};

struct LibraryShare {
    bool written = false;
    // What the file holds now with the unsaved entries on top; when the file
    // could not be read, what was shown with the new entry on top.
    std::unique_ptr<SharedLibrary> library;
    LibraryProblem problem; // why nothing was written
    QString movedAsidePath; // a file found unreadable during the share, moved aside
};

// What reading a file whole found.
enum class FileFound {
    Missing,    // nothing at the path
    Read,       // the bytes are in `bytes`
    Unreadable, // a regular file that could not be read whole, or past the cap
    NotOurs,    // not a regular file, or one the program may not read
};

// The one reader of the library file and of project files: opens only a
// regular file, without blocking (a pipe would wait for a writer for ever),
// and reads it whole up to `maxBytes`.
FileFound readRegularFile(const QString& path, std::size_t maxBytes, std::string* bytes,
                          LibraryProblem* problem);

// The one writer: replaces the file with `bytes` through QSaveFile, checking
// every step through the rename. False and *problem when anything failed; the
// file then holds what it held before.
[[nodiscard]] bool writeWholeFile(const QString& path, std::string_view bytes,
                                  LibraryProblem* problem);

class LibraryFile {
public:
    // path: the library file, QDir::homePath() + "/brindova2data.plist".
    explicit LibraryFile(QString path);

    const QString& path() const { return m_path; }
    // The lock Share holds while it reads and writes: "<path>.lock".
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // Reads the file. An unreadable one goes to
    // "<path>.unreadable-<yyyyMMdd-HHmmss>" (with "-2", "-3"... if taken).
    LibraryLoad load();

    // What the file holds now, moving nothing: nullptr when it cannot be read
    // (a missing file holds an empty library).
    std::unique_ptr<SharedLibrary> peek() const;

    // Under the lock: reads the file again (moving it aside as load() does
    // if it is unreadable), puts `unsaved` (newest first) on top of what it
    // holds, writes it and releases the lock. `shown` is what the window
    // showed, with unsaved[1...] on top already: the result when the file
    // cannot be read.
    LibraryShare share(std::unique_ptr<SharedLibrary> shown,
                       const std::vector<LibraryEntry>& unsaved);

    // Writes the whole library as an XML property list. On failure the file
    // holds what it held before, and *problem (if given) says why.
    [[nodiscard]] bool save(const SharedLibrary& library, LibraryProblem* problem = nullptr);

    // False after a load that left an unreadable file in place.
    bool mayOverwrite() const { return m_mayOverwrite; }

    // A Share waits this long for another window's lock; a lock older than
    // the stale time (its owner hung or died elsewhere) is taken over.
    static constexpr int kLockWaitMs = 5000;
    static constexpr int kStaleLockMs = 15000;

private:
    enum class Found { Missing, Read, Unreadable, NotOurs };
    Found read(std::unique_ptr<SharedLibrary>* library, LibraryProblem* problem) const;
    // Renames the file to a free unreadable-name; that name, or empty and
    // *why says why not.
    QString moveAside(QString* why) const;

    QString m_path;
    bool m_mayOverwrite = true;
};
