#pragma once

// A sound file being written: interleaved float samples of one or more
// channels in, written through
// libsndfile into a temporary file beside the destination, which takes the
// destination's name only once everything is in it. Until then, and when
// anything fails, the destination is untouched and nothing is left beside it.
// Paths are the system's bytes, whatever their encoding. WAV files are
// written with the extensible format header.
// Any thread but the audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class SoundFormat { WavFloat32, WavPcm24, Flac, OggVorbis };

// The format a file name asks for by its extension (".wav" is 32-bit float
// WAV, ".flac", ".ogg" and ".oga" the rest; case ignored); nullopt for any other.
std::optional<SoundFormat> soundFormatFor(const std::string& path);

// The most bytes a file of `frames` frames of `channels` channels takes in
// `format`: the samples as written, uncompressed for FLAC, a generous bit
// rate for Vorbis, and room for the headers.
std::uint64_t expectedFileBytes(SoundFormat format, std::uint64_t frames,
                                unsigned int channels = 1);
// A WAV file's sizes are 32-bit: its whole file stays under 4 GiB.
inline constexpr std::uint64_t kMaxWavFileBytes = 0xFFFFFFFFull;
// Bytes an unprivileged writer may still use on the file system that holds
// `path`'s folder; nullopt when that cannot be told.
std::optional<std::uint64_t> freeBytesBeside(const std::string& path);
// Removes what earlier writers of `path` left beside it when they were
// killed: its temporary files whose writer has gone. A writer still at work
// holds a lock on its own, so that one stays. The number removed.
int removeStaleParts(const std::string& path);

class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter(); // discards what was not committed
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Creates the temporary file. False with *why (the system's or libsndfile's
    // own words) when it cannot be made.
    bool open(const std::string& path, SoundFormat format, int sampleRate, std::string* why,
              unsigned int channels = 1);
    // `frames` frames of the channels opened, interleaved. Samples in
    // [-1, 1]; louder ones are clipped, not wrapped.
    bool write(const float* samples, std::size_t frames, std::string* why);
    // Finishes the file and renames it over the destination.
    bool commit(std::string* why);
    // Drops the temporary file; the destination stays as it was.
    void discard();

private:
    void* m_file = nullptr; // SNDFILE*
    std::string m_path;
    std::string m_temporary;
    int m_lockFd = -1; // the temporary file, locked while it is written
};
