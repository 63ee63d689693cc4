/*
 * Records a PulseAudio source and ties each sample index to a time on the monotonic clock. The
 * stream's callback, on PulseAudio's own thread, appends samples and notes after each read when
 * sample 0 must have been played. Callers on other threads turn indices into times and back
 * through a median of those notes. One mutex guards the samples and the notes, while the
 * mainloop's lock guards the PulseAudio objects.
 */
#include "tests/support/TimedRecorder.h"

#include "tests/support/Pitch.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <time.h>

namespace testsupport {

namespace {

constexpr double kRate = 44100.0;

} // namespace

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

TimedRecorder::TimedRecorder(const std::string& source) {
    m_samples.reserve(std::size_t(kRate) * 180);
    m_loop = pa_threaded_mainloop_new();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "brindova timed recorder");
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(m_loop);

    pa_threaded_mainloop_lock(m_loop);
    // Waits up to 500 times 10 ms, about 5 seconds, for the connection to be ready or to fail. The
    // lock is released during each sleep because the mainloop thread needs it to move the
    // connection forward.
    for (int i = 0; i < 500; ++i) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
            break;
        }
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pa_threaded_mainloop_lock(m_loop);
    }
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 1};
        m_stream = pa_stream_new(m_context, "timed monitor", &format, nullptr);
        pa_stream_set_read_callback(m_stream, &TimedRecorder::onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // At 44100 Hz 2 ms hold 88 whole samples, or 352 bytes. Small chunks bring frequent
        // callbacks, and so many timing notes.
        attr.fragsize = uint32_t(pa_usec_to_bytes(2000, &format)); // 2 ms chunks
        // The timing flags keep latency information fresh without a request for each read; onRead
        // depends on it.
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        pa_stream_connect_record(m_stream, source.c_str(), &attr, flags);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

TimedRecorder::~TimedRecorder() {
    if (m_loop != nullptr) {
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream != nullptr) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        pa_context_disconnect(m_context);
        // The lock must be released before the stop, which waits for the mainloop thread to end.
        // After that no callback can reach this object, and the context goes before the loop it
        // runs on.
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
}

void TimedRecorder::onRead(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    auto* recorder = static_cast<TimedRecorder*>(self);
    const void* data = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &length) == 0) {
        if (length == 0) {
            break;
        }
        {
            std::lock_guard lock(recorder->m_mutex);
            const std::size_t count = length / sizeof(float);
            if (data != nullptr) {
                const auto* first = static_cast<const float*>(data);
                recorder->m_samples.insert(recorder->m_samples.end(), first, first + count);
            } else {
                // Silence stands in for the missing samples, so that later indices still match
                // their times.
                recorder->m_samples.insert(recorder->m_samples.end(), count, 0.0f); // a hole
            }
        }
        pa_stream_drop(stream);
    }
    // The next sample to be read was played `latency` ago.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        const double now = monotonicSeconds();
        const double lag = (negative != 0 ? -1.0 : 1.0) * double(latency) * 1e-6;
        std::lock_guard lock(recorder->m_mutex);
        // The time at which sample 0 was played: at 100.0 s, with a latency of 0.02 s and 44100
        // samples stored, it is 98.98 s. Both vectors grow together under the lock, so an entry in
        // one belongs to the same place in the other.
        recorder->m_offsets.push_back(now - lag - double(recorder->m_samples.size()) / kRate);
        recorder->m_snapshotAt.push_back(recorder->m_samples.size());
    }
}

// Five notes must be there, not just samples, because the time conversions rest on the notes. The
// result is false when the timeout passes first, as it does if no stream was made.
bool TimedRecorder::waitUntilRecording(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        {
            std::lock_guard lock(m_mutex);
            if (m_offsets.size() >= 5) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<float> TimedRecorder::samples() const {
    std::lock_guard lock(m_mutex);
    return m_samples;
}

// Takes the median of up to 500 notes around the index, so that a few late callbacks hardly move
// the result. The binary search works because the stored sample counts never decrease.
double TimedRecorder::offsetNear(double index) const {
    // About half a second of 2 ms chunks on either side.
    constexpr long kNear = 250;
    std::lock_guard lock(m_mutex);
    if (m_offsets.empty()) {
        return 0.0;
    }
    const long count = long(m_offsets.size());
    const long at = long(std::lower_bound(m_snapshotAt.begin(), m_snapshotAt.end(),
                                          std::size_t(std::max(0.0, index))) -
                         m_snapshotAt.begin());
    // Near either end the window shifts inward instead of shrinking: with 1000 notes and a
    // position of 990 it covers 500 to 1000. With fewer than 500 notes it covers them all.
    const long from = std::clamp(at - kNear, 0l, std::max(0l, count - 2 * kNear));
    const long to = std::min(count, from + 2 * kNear);
    std::vector<double> sorted(m_offsets.begin() + from, m_offsets.begin() + to);
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

double TimedRecorder::timeOf(std::size_t index) const {
    return offsetNear(double(index)) + double(index) / kRate;
}

double TimedRecorder::indexAt(double seconds) const {
    // Near the last snapshots first, then near the sample that gives.
    const double rough = (seconds - offsetNear(1e18)) * kRate;
    return (seconds - offsetNear(rough)) * kRate;
}

// The gap between the earliest and latest estimate of sample 0's time over the whole recording, in
// seconds; it shows how far the timing notes disagree.
double TimedRecorder::snapshotSpread() const {
    std::lock_guard lock(m_mutex);
    if (m_offsets.empty()) {
        return 0.0;
    }
    const auto [low, high] = std::minmax_element(m_offsets.begin(), m_offsets.end());
    return *high - *low;
}

std::size_t waitForSound(const TimedRecorder& recorder, double level, double from, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const std::vector<float> recorded = recorder.samples();
        const std::size_t found = firstAbove(recorded, level, std::size_t(std::max(0.0, from)));
        // Waits until more than 8192 samples, about 186 ms, follow the onset, so the caller has
        // some of the sound to examine. When nothing is loud enough, found equals the size and the
        // test fails, so polling goes on until the timeout gives the largest std::size_t.
        if (found + 8192 < recorded.size()) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::size_t(-1);
}

} // namespace testsupport
