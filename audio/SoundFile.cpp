#include "audio/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

int sndfileFormat(SoundFormat format) {
    switch (format) {
    case SoundFormat::WavFloat32:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SoundFormat::WavPcm24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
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
                           std::string* why) {
    discard();
    // Beside the destination, so the final rename stays on one file system.
    std::string pattern = path + ".part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return fail(why, std::strerror(errno));
    }
    m_temporary = name.data();
    m_path = path;
    fchmod(fd, 0644); // mkstemp makes it private; a sound file is not

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = sndfileFormat(format);
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (m_file == nullptr) {
        const std::string error = sf_strerror(nullptr);
        ::close(fd);
        discard();
        return fail(why, error);
    }
    sf_command(file(m_file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool SoundFileWriter::write(const float* samples, std::size_t count, std::string* why) {
    if (m_file == nullptr) {
        return fail(why, "no file is open");
    }
    const auto written = sf_writef_float(file(m_file), samples, sf_count_t(count));
    if (written != sf_count_t(count)) {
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
    m_file = nullptr;
    if (closed != 0) {
        const std::string error = sf_error_number(closed);
        discard();
        return fail(why, error);
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        discard();
        return fail(why, error);
    }
    m_temporary.clear();
    return true;
}

void SoundFileWriter::discard() {
    if (m_file != nullptr) {
        sf_close(file(m_file));
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}
