/*
 * Asks a PulseAudio server how late it plays this process's output, and hooks into the stream that
 * pa_simple hides. PulseLatency opens a second connection whose loop turns only inside poll(); the
 * answers reach onSinkInput, which fills a ring that latency() averages. PulsePlayback finds the
 * stream through the first three pointers of pa_simple: attach() installs the underflow notice and
 * the change of priority, release() takes the notice off and flushes. That stream's loop runs on a
 * thread of its own, so attach(), release() and played() take its lock.
 */
#include "audio/PulseLatency.h"

#include "audio/DropoutCount.h"
#include "audio/StreamClock.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/version.h>

#include <algorithm>
#include <cstdint>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

// Often enough to follow a server that changes its buffering, rarely enough
// to cost nothing.
constexpr std::chrono::milliseconds kAskEvery{200};

// The head of libpulse's pa_simple (simple.c), unchanged since 0.9: the
// threaded loop, the context and the stream it plays.
struct SimpleHead {
    pa_threaded_mainloop* loop;
    pa_context* context;
    pa_stream* stream;
};

} // namespace

PulseLatency::PulseLatency() : m_loop(pa_mainloop_new()) {
    connect();
}

PulseLatency::~PulseLatency() {
    // A running question still holds a pointer to this object, so it is cancelled first. The loop
    // goes last, because the context works through its API.
    if (m_pending != nullptr) {
        pa_operation_cancel(m_pending);
        pa_operation_unref(m_pending);
    }
    if (m_context != nullptr) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop != nullptr) {
        pa_mainloop_free(m_loop);
    }
}

// Only starts the connection; the handshake goes on inside later poll() calls. When it cannot
// start, m_context stays null, poll() does nothing and latency() stays empty.
void PulseLatency::connect() {
    if (m_loop == nullptr) {
        return;
    }
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), "brindova latency");
    // The stream itself already reached the server; never start one for this.
    if (m_context != nullptr &&
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void PulseLatency::poll() {
    if (m_context == nullptr) {
        return;
    }
    // Only what is already there: a zero timeout never sleeps.
    for (int i = 0; i < 16 && pa_mainloop_iterate(m_loop, 0, nullptr) > 0; ++i) {
    }
    // Only a question that is done or cancelled is let go. A running one keeps m_pending set,
    // which holds back the next, so at most one is open at a time.
    if (m_pending != nullptr && pa_operation_get_state(m_pending) != PA_OPERATION_RUNNING) {
        pa_operation_unref(m_pending);
        m_pending = nullptr;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_pending == nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY &&
        now - m_lastAsked >= kAskEvery) {
        m_lastAsked = now;
        m_pending =
            pa_context_get_sink_input_info_list(m_context, &PulseLatency::onSinkInput, this);
    }
}

void PulseLatency::onSinkInput(pa_context* /*context*/, const pa_sink_input_info* info, int eol,
                               void* self) {
    // The list ends with a call that has eol set and carries no stream; an error also comes as a
    // nonzero eol.
    if (eol != 0 || info == nullptr) {
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // The process id is a text property that the client sets, so it is compared as text, and
    // streams without it are passed over.
    if (pid == nullptr || std::to_string(getpid()) != pid) {
        return;
    }
    auto* latency = static_cast<PulseLatency*>(self);
    // With eight slots, the ninth answer overwrites slot 0 and m_count stays at 8.
    latency->m_answers[latency->m_next] = {double(info->buffer_usec) * 1e-6,
                                           double(info->sink_usec) * 1e-6};
    latency->m_next = (latency->m_next + 1) % latency->m_answers.size();
    latency->m_count = std::min(latency->m_count + 1, latency->m_answers.size());
}

std::optional<PulseLatency::Answer> PulseLatency::latency() const {
    if (m_count == 0) {
        return std::nullopt;
    }
    Answer mean{0.0, 0.0};
    // While the ring fills, slots 0 to m_count - 1 are the written ones; once it is full every
    // slot counts, so m_next does not matter here.
    for (std::size_t i = 0; i < m_count; ++i) {
        mean.stream += m_answers[i].stream / double(m_count);
        mean.sink += m_answers[i].sink / double(m_count);
    }
    return mean;
}

bool PulsePlayback::attach(pa_simple* simple, DropoutCount* count, int priority) {
    release();
    if (simple == nullptr || count == nullptr) {
        return false;
    }
    // Only a libpulse of the same major version as the headers is trusted.
    const std::string library = pa_get_library_version();
    const std::string headers = pa_get_headers_version();
    // Versions "16.1" and "16.0" both give "16" and match.
    if (library.substr(0, library.find('.')) != headers.substr(0, headers.find('.'))) {
        return false;
    }
    const auto* head = reinterpret_cast<const SimpleHead*>(simple);
    // A check on the assumed layout: the stream must itself name the context found beside it.
    if (head->loop == nullptr || head->stream == nullptr ||
        pa_stream_get_context(head->stream) != head->context) {
        return false;
    }
    m_loop = head->loop;
    m_stream = head->stream;
    pa_threaded_mainloop_lock(m_loop);
    // The callback keeps the bare pointer, so the counter has to live until release().
    pa_stream_set_underflow_callback(m_stream, &PulsePlayback::onUnderflow, count);
    // The priority travels in the pointer: the call may come after this is gone.
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(m_loop), &PulsePlayback::raisePriority,
                         reinterpret_cast<void*>(std::intptr_t(priority)));
    pa_threaded_mainloop_unlock(m_loop);
    return true;
}

void PulsePlayback::release() {
    if (m_stream == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        // The flush is only sent, not awaited; dropping the reference does not cancel it.
        if (pa_operation* flushed = pa_stream_flush(m_stream, nullptr, nullptr)) {
            pa_operation_unref(flushed);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    m_stream = nullptr;
    m_loop = nullptr;
}

std::optional<PulsePlayback::Played> PulsePlayback::played() const {
    if (m_stream == nullptr) {
        return std::nullopt;
    }
    pa_threaded_mainloop_lock(m_loop);
    pa_usec_t usec = 0;
    const bool known = pa_stream_get_state(m_stream) == PA_STREAM_READY &&
                       pa_stream_get_time(m_stream, &usec) == 0;
    // The time is carried on to this very moment, on the same clock.
    const std::int64_t at = StreamClock::nowNs();
    const double rate = known ? double(pa_stream_get_sample_spec(m_stream)->rate) : 0.0;
    pa_threaded_mainloop_unlock(m_loop);
    if (!known) {
        return std::nullopt;
    }
    // 500000 microseconds at 48000 Hz give 24000 frames; fractions are kept.
    return Played{double(usec) * 1e-6 * rate, at};
}

void PulsePlayback::onUnderflow(pa_stream* /*stream*/, void* count) {
    static_cast<DropoutCount*>(count)->ran();
}

void PulsePlayback::raisePriority(pa_mainloop_api* /*api*/, void* priority) {
    // Runs from the stream's loop, so pthread_self() is that loop's thread and not the caller of
    // attach().
    sched_param param{};
    param.sched_priority = int(reinterpret_cast<std::intptr_t>(priority));
    // Refused without the right to real time: the thread keeps its priority.
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}
