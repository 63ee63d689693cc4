#include "audio/AudioStream.h"

#include "audio/PulseLatency.h"
#include "audio/Synthesizer.h"

#include <stk/Stk.h>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <sched.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr const char* kStreamName = "brindova";
// Above ordinary threads, below the sound server's own.
constexpr int kRealtimePriority = 60;

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// alsa-lib and libjack print their own complaints while RtAudio probes (25
// lines when there is no card, one line a second while a server is away);
// RtAudio's message says what matters.
void silenceSystemLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&ignoreAlsaError);
        jack_set_error_function(&ignoreJackMessage);
        jack_set_info_function(&ignoreJackMessage);
    });
}

// RtAudio's own real-time request for PulseAudio and ALSA prints a line
// from the stream's new thread on every start; the thread asks for the same
// scheduling itself, on its first callback, and says nothing. JACK's
// thread is the server's and keeps its scheduling.
bool raisesItsOwnThread(RtAudio::Api api) {
    return api == RtAudio::LINUX_PULSE || api == RtAudio::LINUX_ALSA;
}

// audio thread: one system call, once per stream thread
void scheduleThisThreadRealtime() {
    sched_param param{};
    param.sched_priority = std::clamp(kRealtimePriority, sched_get_priority_min(SCHED_RR),
                                      sched_get_priority_max(SCHED_RR));
    // Refused without the right to it: the thread stays ordinary, as with RtAudio.
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

void onStreamError(RtAudioError::Type /*type*/, const std::string& text) {
    StreamLoss::instance().report(text);
}

// RtAudio's JACK stream reaches only the device's first port (the left side);
// the performer hears a mono instrument on every playback port.
void connectToEveryPlaybackPort(const std::string& device) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("brindova-patch", JackNoStartServer, &status);
    if (client == nullptr) {
        return;
    }
    const std::string ours = std::string("^") + kStreamName + "(-[0-9]+)?:outport 0$";
    const char** outputs =
        jack_get_ports(client, ours.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const char** playback = jack_get_ports(client, ("^" + device + ":").c_str(),
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    for (const char** out = outputs; out != nullptr && *out != nullptr; ++out) {
        for (const char** in = playback; in != nullptr && *in != nullptr; ++in) {
            jack_connect(client, *out, *in); // EEXIST where RtAudio connected it already
        }
    }
    jack_free(static_cast<void*>(outputs));
    jack_free(static_cast<void*>(playback));
    jack_client_close(client);
}

// RtAudio keeps its PulseAudio stream to itself: its handle's first member
// is the pa_simple it writes to (RtApiPulse's PulseAudioHandle, 5.2).
struct ReachRtAudio : RtAudio {
    static RtApi* api(RtAudio& audio) { return audio.*(&ReachRtAudio::rtapi_); }
};
struct ReachRtApi : RtApi {
    static void* handle(RtApi& api) { return (api.*(&ReachRtApi::stream_)).apiHandle; }
};

pa_simple* pulsePlayback(RtAudio& audio) {
    if (audio.getCurrentApi() != RtAudio::LINUX_PULSE ||
        std::string(RtAudio::getVersion()) != "5.2.0") {
        return nullptr;
    }
    void* handle = ReachRtApi::handle(*ReachRtAudio::api(audio));
    return handle == nullptr ? nullptr : *static_cast<pa_simple**>(handle);
}

} // namespace

void flushDenormalsToZero() {
#if defined(__SSE__)
    constexpr unsigned int kFlushToZero = 0x8000;
    constexpr unsigned int kDenormalsAreZero = 0x0040;
    const unsigned int csr = _mm_getcsr();
    if ((csr & (kFlushToZero | kDenormalsAreZero)) != (kFlushToZero | kDenormalsAreZero)) {
        _mm_setcsr(csr | kFlushToZero | kDenormalsAreZero);
    }
#endif
}

StreamSettings streamSettings(RtAudio::Api api, LatencyMode mode) {
    const bool low = mode == LatencyMode::Low;
    switch (api) {
    case RtAudio::LINUX_ALSA:
        // The period is the callback's buffer; three periods ride out one late wake-up.
        return low ? StreamSettings{128, 3} : StreamSettings{256, 3};
    case RtAudio::UNIX_JACK:
        // The server's own period rules; this is only a wish.
        return low ? StreamSettings{128, 2} : StreamSettings{256, 2};
    default:
        // PulseAudio plays the whole product (its stream's length) plus one
        // callback: 4 x 256 is about 23 ms at 44.1 kHz.
        return low ? StreamSettings{128, 4} : StreamSettings{256, 4};
    }
}

StreamLoss& StreamLoss::instance() {
    static StreamLoss loss;
    return loss;
}

void StreamLoss::reset() noexcept {
    m_state.store(kNone, std::memory_order_release);
}

void StreamLoss::report(const std::string& text) noexcept {
    int expected = kNone;
    if (!m_state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
        return;
    }
    const std::size_t length = std::min(text.size(), m_text.size() - 1);
    std::memcpy(m_text.data(), text.data(), length);
    m_text[length] = '\0';
    m_state.store(kReported, std::memory_order_release);
}

std::optional<std::string> StreamLoss::take() {
    int expected = kReported;
    if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) {
        return std::nullopt;
    }
    return std::string(m_text.data());
}

AudioStream::AudioStream(OutputChoice choice)
    : m_choice(std::move(choice)), m_stage(stk::Stk::sampleRate()) {
    silenceSystemLibraries();
}

AudioStream::~AudioStream() {
    close();
}

std::vector<RtAudio::Api> AudioStream::apis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::erase(compiled, RtAudio::RTAUDIO_DUMMY);
    return compiled;
}

std::optional<RtAudio::Api> AudioStream::apiNamed(const std::string& name) {
    const RtAudio::Api api = RtAudio::getCompiledApiByName(name);
    if (api == RtAudio::UNSPECIFIED || api == RtAudio::RTAUDIO_DUMMY) {
        return std::nullopt;
    }
    return api;
}

std::vector<AudioStream::Device> AudioStream::devices() {
    silenceSystemLibraries();
    std::vector<Device> found;
    for (RtAudio::Api api : apis()) {
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            const unsigned int count = audio.getDeviceCount();
            for (unsigned int id = 0; id < count; ++id) {
                const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
                if (info.probed && info.outputChannels > 0) {
                    found.push_back({api, RtAudio::getApiName(api), info.name, info.outputChannels,
                                     info.isDefaultOutput});
                }
            }
        } catch (const RtAudioError&) {
            // an API that cannot even list its devices has none to offer
        }
    }
    return found;
}

bool AudioStream::open(Synthesizer* root) {
    close();
    m_root = root;
    m_stage.reset();
    m_callbackData = {root, &m_stage};
    m_failure = OpenFailure{};
    std::string messages;
    const std::vector<RtAudio::Api> order =
        m_choice.api == RtAudio::UNSPECIFIED ? apis() : std::vector<RtAudio::Api>{m_choice.api};
    for (RtAudio::Api api : order) {
        m_failure.tried.push_back(api);
        if (openWith(api, messages)) {
            m_failure = OpenFailure{};
            return true;
        }
    }
    if (!m_failure.withoutDevice.empty()) {
        m_failure.reason = OpenFailure::Reason::DeviceNotFound;
    }
    m_failure.libraryMessage = messages;
    return false;
}

bool AudioStream::openWith(RtAudio::Api api, std::string& messages) {
    try {
        m_audio = std::make_unique<RtAudio>(api);
        m_audio->showWarnings(false);

        RtAudio::StreamParameters output;
        output.deviceId = m_audio->getDefaultOutputDevice();
        if (!m_choice.device.empty()) {
            const unsigned int count = m_audio->getDeviceCount();
            unsigned int id = 0;
            for (; id < count; ++id) {
                const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(id);
                if (info.outputChannels > 0 && info.name == m_choice.device) {
                    break;
                }
            }
            if (id == count) {
                // A system with no devices at all is not running; one with
                // others has no device of that name.
                if (count > 0) {
                    m_failure.withoutDevice.push_back(api);
                }
                m_audio.reset();
                return false;
            }
            output.deviceId = id;
        }
        output.nChannels = 1;
        output.firstChannel = 0;

        m_settings = streamSettings(api, m_choice.latency);
        unsigned int bufferFrames = m_settings.bufferFrames;
        RtAudio::StreamOptions options;
        // Real time falls back to ordinary scheduling when the system
        // refuses it.
        options.flags = raisesItsOwnThread(api) ? 0 : RTAUDIO_SCHEDULE_REALTIME;
        options.numberOfBuffers = m_settings.numberOfBuffers;
        options.streamName = kStreamName;
        options.priority = kRealtimePriority;

        StreamLoss::instance().reset();
        m_audio->openStream(&output, nullptr, RTAUDIO_FLOAT64,
                            static_cast<unsigned int>(stk::Stk::sampleRate()), &bufferFrames,
                            &AudioStream::streamCallback, this, &options, &onStreamError);
        // With an error callback RtAudio may report instead of throwing.
        if (!m_audio->isStreamOpen()) {
            throw RtAudioError(StreamLoss::instance().take().value_or("the stream did not open"),
                               RtAudioError::SYSTEM_ERROR);
        }
        m_settings.bufferFrames = bufferFrames; // what the host chose
        m_dropouts.reset();
        if (api == RtAudio::LINUX_PULSE) {
            m_pulse = std::make_unique<PulseLatency>();
            m_pulsePlayback = std::make_unique<PulsePlayback>();
            m_pulsePlayback->attach(pulsePlayback(*m_audio), &m_dropouts, kRealtimePriority);
        }
        m_audio->startStream();
        if (StreamLoss::instance().happened()) {
            throw RtAudioError(StreamLoss::instance().take().value_or("the stream did not start"),
                               RtAudioError::SYSTEM_ERROR);
        }

        const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(output.deviceId);
        if (api == RtAudio::UNIX_JACK) {
            connectToEveryPlaybackPort(info.name);
        }
        const double rate = double(m_audio->getStreamSampleRate());
        m_playing.api = api;
        m_playing.deviceName = info.name;
        m_playing.latencyMs = 1000.0 * double(outputLatencyFrames()) / rate;
        m_playingNow = true;
        return true;
    } catch (const RtAudioError& error) {
        // Each API tried may give the same words; they are said once.
        if (messages.find(error.getMessage()) == std::string::npos) {
            messages += (messages.empty() ? "" : "\n") + error.getMessage();
        }
        close();
        return false;
    }
}

void AudioStream::close() {
    m_playingNow = false;
    if (m_audio == nullptr) {
        return;
    }
    // The stream's end is no dropout, and RtAudio's close waits for its
    // thread's write, which a server not reading yet would hold up.
    m_pulsePlayback.reset();
    try {
        if (m_audio->isStreamOpen()) {
            m_audio->closeStream();
        }
    } catch (const RtAudioError&) {
        // closing what the server already dropped: nothing left to do
    }
    m_audio.reset();
    m_pulse.reset();
}

LatencySource AudioStream::latencySource() const {
    if (!isOpen()) {
        return LatencySource::None;
    }
    switch (m_audio->getCurrentApi()) {
    case RtAudio::LINUX_PULSE:
        return m_pulse != nullptr && m_pulse->latency() ? LatencySource::Server
                                                        : LatencySource::Buffers;
    case RtAudio::LINUX_ALSA:
    case RtAudio::UNIX_JACK:
        return m_audio->getStreamLatency() > 0 ? LatencySource::Host : LatencySource::Buffers;
    default:
        return LatencySource::Buffers;
    }
}

unsigned int AudioStream::outputLatencyFrames() const {
    if (latencySource() == LatencySource::None) {
        return 0;
    }
    // The limiter holds every frame back by its look-ahead before the host
    // sees it.
    return m_stage.latencyFrames() + hostLatencyFrames();
}

unsigned int AudioStream::hostLatencyFrames() const {
    const unsigned int callback = m_settings.bufferFrames;
    const unsigned int buffered = callback * m_settings.numberOfBuffers + callback;
    switch (latencySource()) {
    case LatencySource::None:
        return 0;
    case LatencySource::Server: {
        // The sink's latency, after the stream's own: the server's buffer
        // plus the callback's block still on its way. The server samples its
        // buffer between the sink's reads and our writes, so it sees less
        // than a full one; but our writes block until the stream's length is
        // full, so the stream holds at least what it was set up with.
        const PulseLatency::Answer answer = *m_pulse->latency();
        const double rate = stk::Stk::sampleRate();
        const unsigned int stream = unsigned(answer.stream * rate + 0.5) + callback;
        return unsigned(answer.sink * rate + 0.5) + std::max(stream, buffered);
    }
    case LatencySource::Host:
        // ALSA's delay counts from the last frame written; JACK's port
        // latency starts after the period being rendered.
        return unsigned(m_audio->getStreamLatency()) +
               (m_audio->getCurrentApi() == RtAudio::UNIX_JACK ? callback : 0);
    case LatencySource::Buffers:
        break;
    }
    return buffered;
}

void AudioStream::refreshTiming() {
    if (m_pulse != nullptr) {
        m_pulse->poll();
    }
}

bool AudioStream::lost() const {
    if (!m_playingNow) {
        return false;
    }
    // JACK closes the stream itself when its server goes, without a report.
    return StreamLoss::instance().happened() ||
           (m_playing.api == RtAudio::UNIX_JACK && !m_audio->isStreamRunning());
}

bool AudioStream::reopen() {
    return open(m_root);
}

int AudioStream::streamCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                                double streamTime, RtAudioStreamStatus status, void* userData) {
    if (StreamLoss::instance().happened()) {
        // The output is gone: the playheads wait for the next stream, and
        // RtAudio stops calling instead of spinning on a dead connection.
        std::fill_n(static_cast<double*>(outputBuffer), nFrames, 0.0);
        return 2;
    }
    auto* stream = static_cast<AudioStream*>(userData);
    thread_local bool scheduled = false;
    if (!scheduled) {
        scheduled = true;
        if (raisesItsOwnThread(stream->m_audio->getCurrentApi())) {
            scheduleThisThreadRealtime();
        }
    }
    stream->m_dropouts.status(status);
    return audioCallback(outputBuffer, inputBuffer, nFrames, streamTime, status,
                         &stream->m_callbackData);
}

int audioCallback(void* outputBuffer, void* /*inputBuffer*/, unsigned int nFrames,
                  double /*streamTime*/, RtAudioStreamStatus /*status*/, void* userData) {
    flushDenormalsToZero();
    auto* out = static_cast<double*>(outputBuffer);
    const auto* data = static_cast<AudioCallbackData*>(userData);
    Synthesizer* root = data->root;
    try {
        root->render(out, nFrames);
    } catch (...) {
        // Nothing may unwind into RtAudio; the buffer stays silent.
        std::fill(out, out + nFrames, 0.0);
    }
    data->stage->process(out, nFrames);
    return 0;
}
