#pragma once

// A sound file being written: mono, float samples in, written through
// libsndfile into a temporary file beside the destination, which takes the
// destination's name only once everything is in it. Until then, and when
// anything fails, the destination is untouched and nothing is left beside it.
// Any thread but the audio thread.

#include <cstddef>
#include <optional>
#include <string>

enum class SoundFormat { WavFloat32, WavPcm24, Flac, OggVorbis };

// The format a file name asks for by its extension (".wav" is 32-bit float
// WAV, ".flac", ".ogg" and ".oga" the rest; case ignored); nullopt for any other.
std::optional<SoundFormat> soundFormatFor(const std::string& path);

class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter(); // discards what was not committed
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Creates the temporary file. False with *why (the system's or libsndfile's
    // own words) when it cannot be made.
    bool open(const std::string& path, SoundFormat format, int sampleRate, std::string* why);
    // Samples in [-1, 1]; louder ones are clipped, not wrapped.
    bool write(const float* samples, std::size_t count, std::string* why);
    // Finishes the file and renames it over the destination.
    bool commit(std::string* why);
    // Drops the temporary file; the destination stays as it was.
    void discard();

private:
    void* m_file = nullptr; // SNDFILE*
    std::string m_path;
    std::string m_temporary;
};
