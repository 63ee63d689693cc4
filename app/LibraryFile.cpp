#include "app/LibraryFile.h"

#include "app/FileName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives up on finding a free name for an unreadable file after this many
// tries within the same second.
constexpr int kMaxAsideNames = 100;

// Closes the descriptor however the read ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

LibraryProblem systemProblem(const QString& path, int error) {
    LibraryProblem problem;
    problem.path = path;
    if (error == ENOSPC || error == EDQUOT) {
        problem.kind = LibraryProblem::Kind::NoSpace;
    } else {
        problem.kind = LibraryProblem::Kind::System;
    }
    problem.systemError = QString::fromLocal8Bit(std::strerror(error));
    return problem;
}

} // namespace

FileFound readRegularFile(const QString& path, std::size_t maxBytes, std::string* bytes,
                          LibraryProblem* problem) {
    *problem = LibraryProblem{};
    problem->path = path;
    const QByteArray name = filename::toBytes(path);
    // Non-blocking: opening a pipe for reading would otherwise wait for a
    // writer for ever, before the window could say anything.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat link {};
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(name.constData(), &link) != 0) {
            return FileFound::Missing;
        }
        *problem = systemProblem(path, error);
        // Not damaged, only closed to us: whoever may read it still can.
        if (error == EACCES || error == EPERM) {
            problem->kind = LibraryProblem::Kind::NotPermitted;
            return FileFound::NotOurs;
        }
        return FileFound::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        *problem = systemProblem(path, errno);
        return FileFound::Unreadable;
    }
    // A device reports no size and reads for ever; a pipe may never end.
    if (!S_ISREG(info.st_mode)) {
        problem->kind = LibraryProblem::Kind::NotAFile;
        return FileFound::NotOurs;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        problem->kind = LibraryProblem::Kind::TooLarge;
        return FileFound::Unreadable;
    }
    // Up to one byte past the cap, in case the file grew since fstat.
    bytes->assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes->size()) {
        const ssize_t got = ::read(fd.get(), bytes->data() + filled, bytes->size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *problem = systemProblem(path, errno);
            return FileFound::Unreadable;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (filled == bytes->size() && bytes->size() <= maxBytes) {
            bytes->resize(std::min(bytes->size() * 2, maxBytes + 1));
        }
    }
    if (filled > maxBytes) {
        problem->kind = LibraryProblem::Kind::TooLarge;
        return FileFound::Unreadable;
    }
    bytes->resize(filled);
    return FileFound::Read;
}

bool writeWholeFile(const QString& path, std::string_view bytes, LibraryProblem* problem) {
    const auto fail = [&](LibraryProblem why) {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return false;
    };
    LibraryProblem why;
    why.path = path;
    // QSaveFile takes the name as a QString: one whose bytes are not UTF-8
    // would be written under another name, next to the file meant.
    if (QFile::encodeName(path) != filename::toBytes(path)) {
        return fail(systemProblem(path, EILSEQ));
    }
    // The old file stays whole until the new one is complete and renamed
    // over it. No direct-write fallback: where the folder refuses a
    // temporary file, writing in place is exactly what must not happen.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        why.kind = LibraryProblem::Kind::System;
        why.systemError = file.errorString();
        return fail(why);
    }
    // A short write on a full disk leaves QSaveFile's error unset ("Unknown
    // error"): the reason is in errno. A file smaller than the write buffer
    // only reaches the disk on the flush, whose failure commit() would not
    // report: it would rename the empty temporary file over the old one.
    const auto failed = [&] {
        const int error = errno;
        const QString text = file.errorString();
        file.cancelWriting();
        if (error != 0) {
            return fail(systemProblem(path, error));
        }
        why.kind = LibraryProblem::Kind::System;
        why.systemError = text;
        return fail(why);
    };
    errno = 0;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        return failed();
    }
    errno = 0;
    if (!file.flush()) {
        return failed();
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        if (error != 0) {
            return fail(systemProblem(path, error));
        }
        why.kind = LibraryProblem::Kind::System;
        why.systemError = file.errorString();
        return fail(why);
    }
    return true;
}

LibraryFile::LibraryFile(QString path) : m_path(std::move(path)) {}

LibraryFile::Found LibraryFile::read(std::unique_ptr<SharedLibrary>* library,
                                     LibraryProblem* problem) const {
    std::string bytes;
    switch (readRegularFile(m_path, SharedLibrary::kMaxBytes, &bytes, problem)) {
    case FileFound::Missing:
        *library = std::make_unique<SharedLibrary>();
        return Found::Missing;
    case FileFound::Unreadable:
        return Found::Unreadable;
    case FileFound::NotOurs:
        return Found::NotOurs;
    case FileFound::Read:
        break;
    }
    PlistRefusal refusal = PlistRefusal::None;
    *library = SharedLibrary::fromBytes(bytes.data(), bytes.size(), &refusal);
    if (*library == nullptr) {
        problem->kind = LibraryProblem::Kind::Refused;
        problem->refusal = refusal;
        return Found::Unreadable;
    }
    return Found::Read;
}

LibraryLoad LibraryFile::load() {
    LibraryLoad result;
    m_mayOverwrite = true;
    switch (read(&result.library, &result.problem)) {
    case Found::Missing:
        return result;
    case Found::Read:
        result.outcome = LibraryLoad::Outcome::Read;
        return result;
    case Found::Unreadable:
        result.movedAsidePath = moveAside(&result.moveError);
        if (!result.movedAsidePath.isEmpty()) {
            result.outcome = LibraryLoad::Outcome::MovedAside;
            result.moveError.clear();
            break;
        }
        [[fallthrough]];
    case Found::NotOurs:
        result.outcome = LibraryLoad::Outcome::Kept;
        m_mayOverwrite = false;
        break;
    }
    result.library = std::make_unique<SharedLibrary>();
    return result;
}

std::unique_ptr<SharedLibrary> LibraryFile::peek() const {
    std::unique_ptr<SharedLibrary> library;
    LibraryProblem problem;
    const Found found = read(&library, &problem);
    return found == Found::Read || found == Found::Missing ? std::move(library) : nullptr;
}

LibraryShare LibraryFile::share(std::unique_ptr<SharedLibrary> shown,
                                const std::vector<LibraryEntry>& unsaved) {
    LibraryShare result;
    const auto keepShown = [&](LibraryProblem problem) {
        result.problem = std::move(problem);
        result.library = std::move(shown);
        if (!unsaved.empty()) {
            result.library->insertFront(unsaved.front());
        }
        return std::move(result);
    };

    // Without the lock, two windows sharing at once would each write what
    // they read, and the later write would drop the other's entry.
    QLockFile lock(lockPath());
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
        LibraryProblem problem;
        problem.path = lockPath();
        problem.kind = lock.error() == QLockFile::LockFailedError ? LibraryProblem::Kind::Locked
                                                                  : LibraryProblem::Kind::NoLock;
        // A disk too full for the lock's few bytes is the reason to give.
        const QStorageInfo disk(QFileInfo(m_path).absolutePath());
        if (problem.kind == LibraryProblem::Kind::NoLock && disk.isValid() &&
            disk.bytesAvailable() == 0) {
            problem.kind = LibraryProblem::Kind::NoSpace;
        }
        return keepShown(problem);
    }

    std::unique_ptr<SharedLibrary> current;
    LibraryProblem problem;
    switch (read(&current, &problem)) {
    case Found::Missing:
    case Found::Read:
        m_mayOverwrite = true;
        break;
    case Found::Unreadable: {
        QString why;
        result.movedAsidePath = moveAside(&why);
        if (!result.movedAsidePath.isEmpty()) {
            m_mayOverwrite = true;
            current = std::make_unique<SharedLibrary>();
            break;
        }
        m_mayOverwrite = false;
        problem.kind = LibraryProblem::Kind::KeptUnreadable;
        return keepShown(problem);
    }
    case Found::NotOurs:
        m_mayOverwrite = false;
        return keepShown(problem);
    }

    // A file written elsewhere may hold values this form cannot: it is
    // shown as read, and left as it is rather than changed.
    if (const auto unwritable = current->unwritable()) {
        problem.kind = LibraryProblem::Kind::WouldChange;
        problem.unwritable = *unwritable;
        return keepShown(problem);
    }
    for (auto entry = unsaved.rbegin(); entry != unsaved.rend(); ++entry) {
        current->insertFront(*entry);
    }
    result.written = save(*current, &result.problem);
    if (!result.written) {
        // What the file holds and the entries not in it yet: the next Share
        // writes them.
        return keepShown(result.problem);
    }
    result.library = std::move(current);
    return result;
}

QString LibraryFile::moveAside(QString* why) const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    QFile file(m_path);
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QFileInfo taken(target);
        if (taken.exists() || taken.isSymLink()) {
            continue;
        }
        // QFile::rename never replaces an existing file, so a name taken in
        // the meantime fails here rather than losing that file.
        if (file.rename(target)) {
            return target;
        }
        *why = file.errorString();
        if (!QFileInfo(target).exists()) {
            return QString();
        }
    }
    if (why->isEmpty()) {
        *why = QStringLiteral("no free name beside it");
    }
    return QString();
}

bool LibraryFile::save(const SharedLibrary& library, LibraryProblem* problem) {
    const auto fail = [&](LibraryProblem why) {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return false;
    };
    LibraryProblem why;
    why.path = m_path;
    if (!m_mayOverwrite) {
        why.kind = LibraryProblem::Kind::KeptUnreadable;
        return fail(why);
    }
    const std::string xml = library.toXml();
    if (xml.empty()) {
        why.kind = LibraryProblem::Kind::System;
        why.systemError = QStringLiteral("libplist wrote no XML");
        return fail(why);
    }
    // A file the next launch would refuse and move aside loses every entry
    // in it, not just the new one.
    if (xml.size() > SharedLibrary::kMaxBytes) {
        why.kind = LibraryProblem::Kind::WouldBeTooLarge;
        return fail(why);
    }
    return writeWholeFile(m_path, xml, problem);
}
