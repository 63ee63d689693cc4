/*
 * Writes an offline render to a sound file and, through ExportJob, does so on a worker thread. The
 * size checks come first, then blocks go from the render to the writer until the render returns no
 * frames, and commit() completes the file. The worker fills m_result and then sets m_finished,
 * which is what lets another thread read the result.
 */
#include "audio/ExportJob.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kWriteFrames = 16384;

} // namespace

ExportResult exportToFile(OfflineRender& render, const std::string& path, SoundFormat format,
                          int sampleRate, const std::atomic<bool>* cancel,
                          std::atomic<unsigned long>* framesDone) {
    // The outcome starts as CannotWrite, so the returns after a failed open, write or commit need
    // only the detail text.
    ExportResult result;
    result.bytes = expectedFileBytes(format, render.maxFrames(), render.channels());
    if ((format == SoundFormat::WavFloat32 || format == SoundFormat::WavPcm24) &&
        result.bytes > kMaxWavFileBytes) {
        result.outcome = ExportResult::Outcome::TooLong;
        return result;
    }
    // What an earlier, killed export left takes room this one may need.
    removeStaleParts(path);
    // When the free space can't be determined, the export goes ahead and a full disk would show up
    // as a write error.
    if (const auto free = freeBytesBeside(path); free && *free < result.bytes) {
        result.outcome = ExportResult::Outcome::NoRoom;
        result.freeBytes = *free;
        return result;
    }
    SoundFileWriter writer;
    if (!writer.open(path, format, sampleRate, &result.detail, render.channels())) {
        return result;
    }
    std::vector<float> block(kWriteFrames * render.channels());
    for (;;) {
        // Checked once per block, so a cancel waits for at most 16384 frames to be rendered and
        // written. One that arrives after the last check doesn't stop the commit.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            result.outcome = ExportResult::Outcome::Cancelled;
            return result; // the writer drops its temporary file
        }
        const std::size_t count = render.render(block.data(), kWriteFrames);
        if (count == 0) {
            break;
        }
        if (!writer.write(block.data(), count, &result.detail)) {
            return result;
        }
        if (framesDone != nullptr) {
            framesDone->store(render.framesRendered(), std::memory_order_relaxed);
        }
    }
    if (!writer.commit(&result.detail)) {
        return result;
    }
    result.outcome = ExportResult::Outcome::Written;
    result.frames = render.framesRendered();
    return result;
}

// The initialisers run in the order the members are declared: m_maxFrames reads the render through
// m_render because the parameter has been moved from, and m_fonts detaches the instruments on the
// calling thread before m_thread starts.
ExportJob::ExportJob(std::unique_ptr<OfflineRender> render, std::string path, SoundFormat format,
                     int sampleRate)
    : m_render(std::move(render)), m_path(std::move(path)), m_maxFrames(m_render->maxFrames()),
      m_fonts(m_render->tree()), m_thread([this, format, sampleRate] {
          // If a font can't be read, m_result keeps its initial CannotWrite, with the reason in
          // its detail.
          if (m_fonts.load(m_result.detail)) {
              m_result =
                  exportToFile(*m_render, m_path, format, sampleRate, &m_cancel, &m_framesDone);
          }
          // The release store pairs with the acquire load in finished(), so a thread that sees
          // true also sees the complete m_result.
          m_finished.store(true, std::memory_order_release);
      }) {}

// The thread uses this object's members, so it must end before they are destroyed; destroying a
// std::thread that is still joinable would also terminate the program.
ExportJob::~ExportJob() {
    cancel();
    m_thread.join();
}

// With no frames expected there is nothing to divide by, so the value jumps from 0 to 1 at the
// end. Otherwise 16384 of 65536 frames gives 0.25.
double ExportJob::progress() const {
    if (m_maxFrames == 0) {
        return finished() ? 1.0 : 0.0;
    }
    return std::min(1.0,
                    double(m_framesDone.load(std::memory_order_relaxed)) / double(m_maxFrames));
}
