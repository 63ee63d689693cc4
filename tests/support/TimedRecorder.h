#pragma once

// Records the test sound server's monitor (mono float at 44100 Hz) through
// libpulse's asynchronous API and keeps, for every chunk read, a timing
// snapshot: the monotonic clock, the samples read so far and the stream's
// latency. From them it tells at what monotonic time each recorded sample
// was played into the sink, so sounds can be timed against key presses.
// Load the sink with norewinds=1 (scripts/with-sound.sh --norewinds), or the
// monitor hands data over late by up to the sink's latency.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace testsupport {

// CLOCK_MONOTONIC in seconds, the clock every time here is on.
double monotonicSeconds();

class TimedRecorder;

// Waits until the recording holds a sound above `level` from sample `from`
// on, far enough behind its end that the sound's start is whole, for up to
// `timeoutMs`; its first sample, or std::size_t(-1).
std::size_t waitForSound(const TimedRecorder& recorder, double level, double from, int timeoutMs);

class TimedRecorder {
public:
    explicit TimedRecorder(const std::string& source);
    ~TimedRecorder();
    TimedRecorder(const TimedRecorder&) = delete;
    TimedRecorder& operator=(const TimedRecorder&) = delete;

    // Waits until samples flow; false when they do not within `timeoutMs`.
    bool waitUntilRecording(int timeoutMs = 5000);
    // A copy of everything recorded so far.
    std::vector<float> samples() const;
    // The monotonic time at which sample `index` was played into the sink:
    // the median over the snapshots taken nearest it, each good to the
    // server's clock. Near, because a null sink's clock runs a few hundred
    // parts per million off the monotonic one: over a minute, milliseconds.
    double timeOf(std::size_t index) const;
    // The sample played at monotonic time `seconds` (may lie outside the
    // recording).
    double indexAt(double seconds) const;
    // How far apart the snapshots' own estimates lie (max - min), seconds.
    double snapshotSpread() const;

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    // The time of sample 0, as the snapshots nearest sample `index` tell it.
    double offsetNear(double index) const;

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<double> m_offsets;         // one per snapshot: the time of sample 0
    std::vector<std::size_t> m_snapshotAt; // the samples recorded at each snapshot
};

} // namespace testsupport
