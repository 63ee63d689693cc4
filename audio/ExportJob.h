#pragma once

// An export of the project to a sound file: the offline render written block
// by block through a SoundFileWriter. exportToFile does it on the calling
// thread (the command line); ExportJob on a thread of its own (the window),
// so the window stays live and the stream keeps playing. The job is the one
// crossing between that thread and the main thread: the progress and the
// cancel request are atomics, the result is read only once it says finished.

#include "audio/ExportFonts.h"
#include "audio/OfflineRender.h"
#include "audio/SoundFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct ExportResult {
    // TooLong: a WAV file past its 4 GiB; NoRoom: more than the disk has
    // free. Both are told before anything is written.
    enum class Outcome { Written, Cancelled, CannotWrite, TooLong, NoRoom };
    Outcome outcome = Outcome::CannotWrite;
    std::string detail;          // the system's or libsndfile's words, for CannotWrite
    unsigned long frames = 0;    // frames in the file, for Written
    std::uint64_t bytes = 0;     // the most the file would take, for TooLong and NoRoom
    std::uint64_t freeBytes = 0; // what the disk has, for NoRoom
};

// Renders everything into `path`. Stops early, leaving nothing, once *cancel
// is set; counts the frames done into *framesDone (either may be null).
ExportResult exportToFile(OfflineRender& render, const std::string& path, SoundFormat format,
                          int sampleRate, const std::atomic<bool>* cancel = nullptr,
                          std::atomic<unsigned long>* framesDone = nullptr);

class ExportJob {
public:
    // Starts at once.
    ExportJob(std::unique_ptr<OfflineRender> render, std::string path, SoundFormat format,
              int sampleRate);
    // Cancels what is still running and waits for the thread; the render is
    // freed here, on the thread that made the job.
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    // Between 0 and 1: frames done of the most the file can hold.
    double progress() const;
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // Only once finished.
    const ExportResult& result() const { return m_result; }
    const std::string& path() const { return m_path; }

private:
    std::unique_ptr<OfflineRender> m_render;
    std::string m_path;
    unsigned long m_maxFrames;
    std::atomic<bool> m_cancel{false};
    std::atomic<unsigned long> m_framesDone{0};
    std::atomic<bool> m_finished{false};
    ExportResult m_result;
    // The render's General MIDI instruments play fonts of their own, read on
    // the job's thread before it renders, never the live tree's.
    ExportFonts m_fonts;
    std::thread m_thread; // last: it starts once everything above is made
};
