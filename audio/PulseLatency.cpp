#include "audio/PulseLatency.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <string>
#include <unistd.h>

namespace {

// Often enough to follow a server that changes its buffering, rarely enough
// to cost nothing.
constexpr std::chrono::milliseconds kAskEvery{200};

} // namespace

PulseLatency::PulseLatency() : m_loop(pa_mainloop_new()) {
    connect();
}

PulseLatency::~PulseLatency() {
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
    if (eol != 0 || info == nullptr) {
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || std::to_string(getpid()) != pid) {
        return;
    }
    auto* latency = static_cast<PulseLatency*>(self);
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
    for (std::size_t i = 0; i < m_count; ++i) {
        mean.stream += m_answers[i].stream / double(m_count);
        mean.sink += m_answers[i].sink / double(m_count);
    }
    return mean;
}
