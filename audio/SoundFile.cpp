/*
 * Writes sound files through libsndfile so that the destination appears only when complete.
 * SoundFileWriter::open() makes a locked temporary file beside the destination, write() appends
 * frames to it, and commit() closes it and renames it into place; discard() undoes whatever is
 * still unfinished and also serves the failure paths and the destructor. The lock is what
 * removeStaleParts() tests to tell an abandoned part from one in progress. The remaining functions
 * choose a format by extension and estimate the space needed against the space free.
 */
#include "audio/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// "Take.WAV" gives WavFloat32. A file named just ".wav" has no extension by std::filesystem's
// rules and gives nullopt. WavPcm24 is never chosen here, so a caller has to ask for it by name.
std::optional<SoundFormat> soundFormatFor(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".wav") {
        return SoundFormat::WavFloat32;
    }
    if (extension == ".flac") {
        return SoundFormat::Flac;
    }
    if (extension == ".ogg" || extension == ".oga") {
        return SoundFormat::OggVorbis;
    }
    return std::nullopt;
}

// For 1000 stereo frames there are 2000 samples: 12096 bytes as float WAV, 10096 as 24-bit WAV or
// FLAC, 5096 as Vorbis, each with the 4096 for headers.
std::uint64_t expectedFileBytes(SoundFormat format, std::uint64_t frames, unsigned int channels) {
    constexpr std::uint64_t kHeaderBytes = 4096;
    frames *= channels; // every size below is per sample
    switch (format) {
    case SoundFormat::WavFloat32:
        return frames * 4 + kHeaderBytes;
    case SoundFormat::WavPcm24:
    case SoundFormat::Flac:
        return frames * 3 + kHeaderBytes;
    case SoundFormat::OggVorbis:
        return frames / 2 + kHeaderBytes; // 176 kbit/s at 44.1 kHz, above any quality chosen
    }
    return 0;
}

namespace {

// Shared by open() and removeStaleParts(): both must build the same prefix, or leftovers would no
// longer be found.
constexpr char kPartMark[] = ".part-";

// A bare "take.wav" has an empty parent path, which the system calls would refuse, so it becomes
// ".".
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

} // namespace

std::optional<std::uint64_t> freeBytesBeside(const std::string& path) {
    struct statvfs disk {};
    if (::statvfs(folderOf(path).c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. Both
    // are widened first so the product is formed in 64 bits.
    return std::uint64_t(disk.f_bavail) * std::uint64_t(disk.f_frsize);
}

int removeStaleParts(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = std::filesystem::path(path).filename().string() + kPartMark;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Something must follow the mark: for "a.wav", the name "a.wav.part-x" goes on and
        // "a.wav.part-" is skipped.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string part = folder + '/' + name;
        // The name may belong to anything: O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK
        // keeps a FIFO from stalling the open.
        const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // The lock is free only once its writer has closed the file or died.
        struct stat opened {};
        struct stat named {};
        // LOCK_NB gives up at once on a part still being written. With the lock held, inode and
        // device are compared because the name may have been renamed away or reused since the
        // open; only a regular file still under its name is removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(part.c_str(), &named) == 0 && S_ISREG(opened.st_mode) &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            ::unlink(part.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

namespace {

int sndfileFormat(SoundFormat format) {
    switch (format) {
    case SoundFormat::WavFloat32:
        return SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    case SoundFormat::WavPcm24:
        return SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    case SoundFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    case SoundFormat::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    return 0;
}

SNDFILE* file(void* handle) {
    return static_cast<SNDFILE*>(handle);
}

// Always returns false, so a caller can report and leave in one statement; a null `why` drops the
// text.
bool fail(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

} // namespace

SoundFileWriter::~SoundFileWriter() {
    discard();
}

bool SoundFileWriter::open(const std::string& path, SoundFormat format, int sampleRate,
                           std::string* why, unsigned int channels) {
    discard();
    // Beside the destination, so the final rename stays on one file system.
    std::string pattern = path + kPartMark + "XXXXXX";
    // mkstemp writes the chosen letters over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return fail(why, std::strerror(errno));
    }
    // Held until the file is renamed or removed: it tells a later export
    // that this part is still being written. libsndfile gets a copy of the
    // descriptor, which shares the lock, and closes that one.
    ::flock(fd, LOCK_EX);
    // Recorded before libsndfile is tried, so that discard() can clean up if that fails.
    m_lockFd = fd;
    m_temporary = name.data();
    m_path = path;
    fchmod(fd, 0644); // mkstemp makes it private; a sound file is not

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels);
    info.format = sndfileFormat(format);
    const int written = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    m_file = written < 0 ? nullptr : sf_open_fd(written, SFM_WRITE, &info, SF_TRUE);
    if (m_file == nullptr) {
        // The text is copied before the cleanup, whose own calls could replace the error.
        const std::string error =
            written < 0 ? std::string(std::strerror(errno)) : std::string(sf_strerror(nullptr));
        if (written >= 0) {
            ::close(written);
        }
        discard();
        return fail(why, error);
    }
    sf_command(file(m_file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool SoundFileWriter::write(const float* samples, std::size_t frames, std::string* why) {
    if (m_file == nullptr) {
        return fail(why, "no file is open");
    }
    const auto written = sf_writef_float(file(m_file), samples, sf_count_t(frames));
    // Counted in frames, not samples; a short count is a failure. The temporary file stays until
    // discard() or the destructor.
    if (written != sf_count_t(frames)) {
        return fail(why, sf_strerror(file(m_file)));
    }
    return true;
}

bool SoundFileWriter::commit(std::string* why) {
    if (m_file == nullptr) {
        return fail(why, "no file is open");
    }
    // Closing writes the header and flushes the encoder: only then is the
    // file whole, and a failure there is a failure of the file.
    sf_write_sync(file(m_file));
    const int closed = sf_close(file(m_file));
    // The handle is gone even when closing failed; cleared now, discard() cannot close it twice.
    m_file = nullptr;
    if (closed != 0) {
        const std::string error = sf_error_number(closed);
        discard();
        return fail(why, error);
    }
    // The rename replaces an existing destination in one step, and the lock is still held while it
    // happens.
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        discard();
        return fail(why, error);
    }
    // With the name forgotten, a later discard() has nothing to unlink.
    m_temporary.clear();
    ::close(m_lockFd);
    m_lockFd = -1;
    return true;
}

// Can be called in any state and repeatedly, since each part is reset once released. The lock goes
// last, after the name has been removed.
void SoundFileWriter::discard() {
    if (m_file != nullptr) {
        sf_close(file(m_file));
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}
