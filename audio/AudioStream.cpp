#include "audio/AudioStream.h"

#include "audio/Metronome.h"
#include "audio/PulseLatency.h"
#include "audio/SessionClock.h"
#include "audio/Synthesizer.h"
#include "midi/RenderClock.h"
#include "model/NotePlacement.h"
#include "model/Track.h"

#include <stk/Stk.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr const char* kStreamName = "brindova";
// Above ordinary threads, below the sound server's own.
constexpr int kRealtimePriority = 60;
// RtAudio's close of a JACK stream whose server went takes a few
// milliseconds; two seconds of 10 ms looks are far more than it needs.
constexpr int kJackCloseWaits = 200;

// RtAudio's error callback carries no user data: it reports to the loss of
// the stream that is open (one plays at a time in this program). Set before
// RtAudio is asked to open, cleared after it closed, on the main thread;
// RtAudio's thread only reads it.
std::atomic<StreamLoss*> openStreamsLoss{nullptr};

void onStreamError(RtAudioError::Type /*type*/, const std::string& text) {
    if (StreamLoss* loss = openStreamsLoss.load(std::memory_order_acquire)) {
        loss->report(text);
    }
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

RtAudio::StreamOptions streamOptions(RtAudio::Api api, const StreamSettings& settings) {
    RtAudio::StreamOptions options;
    // Real time falls back to ordinary scheduling when the system refuses it.
    options.flags = raisesItsOwnThread(api) ? 0 : RTAUDIO_SCHEDULE_REALTIME;
    options.numberOfBuffers = settings.numberOfBuffers;
    options.streamName = kStreamName;
    options.priority = kRealtimePriority;
    return options;
}

// The channels a stream asks of the device: left and right, or the two
// mixed into one where the device has only one. A device that tells no
// count gets two.
unsigned int streamChannels(const RtAudio::DeviceInfo& device) {
    return device.outputChannels == 1 ? 1 : 2;
}

// A mono stream on JACK reaches only the device's first port; the performer
// hears it on every playback port. Left and right RtAudio connects itself,
// to the first two.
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

// Whether a JACK server answers now. When ours went away, RtAudio's own
// shutdown handler closes the stream on a thread of its own; a second close
// from here, into the same dead client, would race it.
bool jackServerAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("brindova-probe", JackNoStartServer, &status);
    if (probe == nullptr) {
        return false;
    }
    jack_client_close(probe);
    return true;
}

// RtAudio keeps its PulseAudio stream to itself: its handle's first member
// is the pa_simple it writes to (RtApiPulse's PulseAudioHandle, 5.2).
struct ReachRtAudio : RtAudio {
    static RtApi* api(RtAudio& audio) { return audio.*(&ReachRtAudio::rtapi_); }
};
struct ReachRtApi : RtApi {
    static void* handle(RtApi& api) { return (api.*(&ReachRtApi::stream_)).apiHandle; }
};

// RtAudio's JACK handle (RtApiJack's JackHandle, 5.2): the client, then the
// ports of each direction, output first.
struct JackHead {
    jack_client_t* client;
    jack_port_t** ports[2];
};

// The playback latency of the stream's first port now: what JACK says lies
// between the port and the playback device, as connections change it.
std::optional<unsigned int> jackPortLatency(RtAudio& audio) {
    if (audio.getCurrentApi() != RtAudio::UNIX_JACK ||
        std::string(RtAudio::getVersion()) != "5.2.0") {
        return std::nullopt;
    }
    const auto* head = static_cast<const JackHead*>(ReachRtApi::handle(*ReachRtAudio::api(audio)));
    if (head == nullptr || head->ports[0] == nullptr || head->ports[0][0] == nullptr) {
        return std::nullopt;
    }
    jack_latency_range_t range{};
    jack_port_get_latency_range(head->ports[0][0], JackPlaybackLatency, &range);
    const unsigned int most = range.max;
    return most > 0 ? std::optional<unsigned int>(most) : std::nullopt;
}

pa_simple* pulsePlayback(RtAudio& audio) {
    if (audio.getCurrentApi() != RtAudio::LINUX_PULSE ||
        std::string(RtAudio::getVersion()) != "5.2.0") {
        return nullptr;
    }
    void* handle = ReachRtApi::handle(*ReachRtAudio::api(audio));
    return handle == nullptr ? nullptr : *static_cast<pa_simple**>(handle);
}

// Each API tried may give the same words; they are said once.
void keepMessage(std::string& messages, const std::string& message) {
    if (messages.find(message) == std::string::npos) {
        messages += (messages.empty() ? "" : "\n") + message;
    }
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

AudioStream::AudioStream(OutputChoice choice)
    : m_choice(std::move(choice)), m_stage(stk::Stk::sampleRate()) {
    outputdevices::silenceSystemLibraries();
}

AudioStream::~AudioStream() {
    close();
}

bool AudioStream::open(Synthesizer* root) {
    close();
    m_root = root;
    m_stage.reset();
    m_mix.reset();
    m_clock.reset();
    m_clockLatency.reset();
    m_jackLatency.reset();
    m_callbackData = {
        {root, &m_stage, &m_mix, 2, m_click, &m_level, m_renderClock}, &m_loss, &m_dropouts, false};
    m_callbackData.mix.sessionClock = m_sessionClock.get();
    m_callbackData.mix.streamClock = &m_clock;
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
        const std::optional<unsigned int> device = findDevice(api);
        if (!device) {
            m_audio.reset();
            return false;
        }
        openStream(api, *device);
        startStream(api);
        notePlaying(api, *device);
        return true;
    } catch (const RtAudioError& error) {
        keepMessage(messages, error.getMessage());
        close();
        return false;
    }
}

std::optional<unsigned int> AudioStream::findDevice(RtAudio::Api api) {
    if (m_choice.device.empty()) {
        return m_audio->getDefaultOutputDevice();
    }
    const outputdevices::Lookup found = outputdevices::find(*m_audio, m_choice.device);
    if (!found.id && found.running) {
        m_failure.withoutDevice.push_back(api);
    }
    return found.id;
}

void AudioStream::openStream(RtAudio::Api api, unsigned int device) {
    RtAudio::StreamParameters output;
    output.deviceId = device;
    output.nChannels = streamChannels(m_audio->getDeviceInfo(device));
    m_callbackData.mix.channels = output.nChannels;
    output.firstChannel = 0;
    m_settings = streamSettings(api, m_choice.latency);
    unsigned int bufferFrames = m_settings.bufferFrames;
    RtAudio::StreamOptions options = streamOptions(api, m_settings);
    m_callbackData.raisesItsOwnThread = raisesItsOwnThread(api);

    m_loss.reset();
    openStreamsLoss.store(&m_loss, std::memory_order_release);
    m_audio->openStream(&output, nullptr, RTAUDIO_FLOAT64,
                        static_cast<unsigned int>(stk::Stk::sampleRate()), &bufferFrames,
                        &AudioStream::streamCallback, &m_callbackData, &options, &onStreamError);
    // With an error callback RtAudio may report instead of throwing.
    if (!m_audio->isStreamOpen()) {
        throw RtAudioError(m_loss.take().value_or("the stream did not open"),
                           RtAudioError::SYSTEM_ERROR);
    }
    m_settings.bufferFrames = bufferFrames; // what the host chose
}

void AudioStream::startStream(RtAudio::Api api) {
    m_dropouts.reset();
    if (api == RtAudio::LINUX_PULSE) {
        m_pulse = std::make_unique<PulseLatency>();
        m_pulsePlayback = std::make_unique<PulsePlayback>();
        m_pulsePlayback->attach(pulsePlayback(*m_audio), &m_dropouts, kRealtimePriority);
    }
    m_audio->startStream();
    if (m_loss.happened()) {
        throw RtAudioError(m_loss.take().value_or("the stream did not start"),
                           RtAudioError::SYSTEM_ERROR);
    }
}

void AudioStream::notePlaying(RtAudio::Api api, unsigned int device) {
    const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(device);
    if (api == RtAudio::UNIX_JACK && channels() == 1) {
        connectToEveryPlaybackPort(info.name);
    }
    const double rate = double(m_audio->getStreamSampleRate());
    m_playing.api = api;
    m_playing.deviceName = info.name;
    m_playing.latencyMs = 1000.0 * double(outputLatencyFrames()) / rate;
    m_playingNow = true;
}

void AudioStream::close() {
    m_playingNow = false;
    if (m_audio == nullptr) {
        return;
    }
    // The stream's end is no dropout, and RtAudio's close waits for its
    // thread's write, which a server not reading yet would hold up.
    m_pulsePlayback.reset();
    if (m_playing.api == RtAudio::UNIX_JACK && m_audio->isStreamOpen() && !jackServerAnswers()) {
        // RtAudio's shutdown thread closes it: wait for that, and where it
        // never comes, leave the stream to the process's end rather than
        // call into a client whose server is gone.
        for (int i = 0; i < kJackCloseWaits && m_audio->isStreamOpen(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_audio->isStreamOpen()) {
            static_cast<void>(m_audio.release());
        }
    }
    try {
        if (m_audio != nullptr && m_audio->isStreamOpen()) {
            m_audio->closeStream();
        }
    } catch (const RtAudioError&) {
        // closing what the server already dropped: nothing left to do
    }
    m_audio.reset();
    m_pulse.reset();
    // RtAudio's thread is gone; a stream opened later may have its own loss heard.
    StreamLoss* ours = &m_loss;
    openStreamsLoss.compare_exchange_strong(ours, nullptr, std::memory_order_acq_rel);
}

outputlatency::HostTiming AudioStream::hostTiming() const {
    outputlatency::HostTiming timing;
    timing.api = m_audio->getCurrentApi();
    timing.settings = m_settings;
    if (timing.api == RtAudio::LINUX_ALSA || timing.api == RtAudio::UNIX_JACK) {
        // ALSA's delay is read after every write; JACK's port latency only at open.
        timing.deviceFrames = m_audio->getStreamLatency();
    }
    if (m_jackLatency) {
        timing.deviceFrames = long(*m_jackLatency);
    }
    if (m_pulse != nullptr) {
        timing.server = m_pulse->latency();
    }
    timing.clockFrames = m_clockLatency.frames();
    return timing;
}

LatencySource AudioStream::latencySource() const {
    return isOpen() ? outputlatency::source(hostTiming()) : LatencySource::None;
}

unsigned int AudioStream::outputLatencyFrames() const {
    if (!isOpen()) {
        return 0;
    }
    // The limiter holds every frame back by its look-ahead before the host
    // sees it.
    return m_stage.latencyFrames() +
           outputlatency::hostFrames(hostTiming(), stk::Stk::sampleRate());
}

void AudioStream::refreshTiming() {
    if (m_pulse != nullptr) {
        m_pulse->poll();
    }
    if (m_playingNow && m_playing.api == RtAudio::UNIX_JACK && m_audio->isStreamRunning()) {
        m_jackLatency = jackPortLatency(*m_audio);
    }
    if (m_pulsePlayback != nullptr) {
        // Where the stream's clock stood when the server had played this
        // far; a callback that began in between spoils the sample.
        const std::optional<StreamClock::Reading> before = m_clock.read();
        const std::optional<PulsePlayback::Played> played = m_pulsePlayback->played();
        const std::optional<StreamClock::Reading> after = m_clock.read();
        if (before && played && after && after->framesBefore == before->framesBefore) {
            const double clock =
                double(before->framesBefore) +
                streamclock::framesInto(*before, played->atNs, stk::Stk::sampleRate());
            m_clockLatency.add(clock - played->frames);
        }
    }
}

unsigned int AudioStream::playheadNow(const Track& track) const {
    unsigned int playhead = track.nextSample();
    if (!isOpen() || track.paused()) {
        return playhead;
    }
    const std::optional<StreamClock::Reading> reading =
        m_clock.read([&] { playhead = track.nextSample(); });
    if (!reading) {
        return track.nextSample();
    }
    const unsigned int into =
        streamclock::framesInto(*reading, StreamClock::nowNs(), stk::Stk::sampleRate());
    return noteplacement::playheadBetween(playhead, reading->frames, into, track.duration());
}

bool AudioStream::lost() const {
    if (!m_playingNow) {
        return false;
    }
    // JACK closes the stream itself when its server goes, without a report.
    return m_loss.happened() ||
           (m_playing.api == RtAudio::UNIX_JACK && !m_audio->isStreamRunning());
}

bool AudioStream::reopen() {
    return open(m_root);
}

int AudioStream::streamCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                                double streamTime, RtAudioStreamStatus status, void* userData) {
    auto* data = static_cast<StreamCallbackData*>(userData);
    if (data->loss->happened()) {
        // The output is gone: the playheads wait for the next stream, and
        // RtAudio stops calling instead of spinning on a dead connection.
        std::fill_n(static_cast<double*>(outputBuffer), std::size_t(nFrames) * data->mix.channels,
                    0.0);
        return 2;
    }
    thread_local bool scheduled = false;
    if (!scheduled) {
        scheduled = true;
        if (data->raisesItsOwnThread) {
            scheduleThisThreadRealtime();
        }
    }
    data->dropouts->status(status);
    return audioCallback(outputBuffer, inputBuffer, nFrames, streamTime, status, &data->mix);
}

int audioCallback(void* outputBuffer, void* /*inputBuffer*/, unsigned int nFrames,
                  double /*streamTime*/, RtAudioStreamStatus /*status*/, void* userData) {
    flushDenormalsToZero();
    auto* out = static_cast<double*>(outputBuffer);
    const auto* data = static_cast<AudioCallbackData*>(userData);
    const StreamClock::Pass pass(data->streamClock, nFrames);
    // The session's grid first: it may move the playheads the clock reads.
    tellSessionClock(data->sessionClock, *data->root, nFrames);
    renderclock::tell(data->clock, *data->root, nFrames);
    try {
        if (data->mix != nullptr) {
            data->mix->render(*data->root, out, nFrames, data->channels);
        } else {
            assert(data->channels == 1); // the tree's own sum is mono
            data->root->render(out, nFrames);
        }
    } catch (...) {
        // Nothing may unwind into RtAudio; the buffer stays silent.
        std::fill_n(out, std::size_t(nFrames) * data->channels, 0.0);
    }
    metronome::clickOver(data->click, out, nFrames, data->channels);
    data->stage->process(out, nFrames, data->channels);
    LevelMeter::measureOutput(data->meter, out, nFrames, data->channels,
                              data->stage->limiterGain());
    return 0;
}
