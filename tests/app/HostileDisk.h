#pragma once

// A world that gets in the way of writing and reading files: a small file
// system of its own that can be filled up, and a root test that gives up
// its right to read any file.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testdisk {

// A tmpfs of `size` (mount's syntax, "64k") over a folder, for one test:
// root only, as CI runs; elsewhere mounted() is false and the test skips.
// It is mounted in a mount namespace of the calling thread's own (which the
// programs it starts inherit), so a test that dies leaves no mount behind;
// unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder, const char* size = "64k")
        : m_folder(QFile::encodeName(folder)) {
        const std::string options = std::string("size=") + size;
        if (::unshare(CLONE_NEWNS) == 0) {
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        }
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_folder.constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Writes `path` until the disk says it is full, but for `spare` bytes (whole
// pages) left free after; true when it did.
inline bool fill(const QString& path, std::size_t spare = 0) {
    const QByteArray reserve = QFile::encodeName(path) + ".spare";
    if (spare > 0) {
        QFile kept(QFile::decodeName(reserve));
        if (!kept.open(QIODevice::WriteOnly) ||
            kept.write(QByteArray(qsizetype(spare), 's')) != qint64(spare)) {
            return false;
        }
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // Large blocks, then single bytes for the last part of a page.
    for (const std::size_t size : {std::size_t(4096), std::size_t(1)}) {
        const std::string block(size, 'f');
        while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) {
        }
    }
    const bool full = ::write(fd, "f", 1) < 0 && errno == ENOSPC;
    ::close(fd);
    if (spare > 0 && ::unlink(reserve.constData()) != 0) {
        return false;
    }
    return full;
}

// While it lives, this thread reads and writes files as their mode bits say,
// even as root (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective
// set; they stay permitted and come back after).
class ModeBitsApply {
public:
    ModeBitsApply() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ModeBitsApply() {
        if (m_dropped) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    ModeBitsApply(const ModeBitsApply&) = delete;
    ModeBitsApply& operator=(const ModeBitsApply&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

} // namespace testdisk
