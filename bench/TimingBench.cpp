// How exact the stream's output latency figures are, through the real sound
// server: a note is put a known distance ahead of the playhead, its sound is
// found in the sink's monitor (recorded with timing snapshots), and the true
// latency (heard time back to the playhead) is set beside what the stream
// reports from its own clock, and beside the figure it gave before from the
// server's answers. Also prints the meter's own error against a reference
// client with a known buffer.
//
// Run it on a server of its own whose sink does not rewind, and on JACK:
//   scripts/with-sound.sh --norewinds build/bench/timing_bench
//   scripts/with-jack.sh build/bench/timing_bench
// Key to sound, overdub error and dropouts of the real program are printed
// by bench/ProgramTimingBench.cpp.

#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/PulseLatency.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "bench/Figures.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <jack/jack.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr double kRate = 44100.0;

constexpr int kRounds = 16;

// The machine is shared: each figure says how loaded it was.
std::string uptime() {
    std::string text;
    if (FILE* pipe = popen("uptime", "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, pipe) != nullptr) {
            text = line;
        }
        pclose(pipe);
    }
    const std::size_t load = text.find("load average");
    text = load == std::string::npos ? text : text.substr(load);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void print(const char* what, const std::vector<double>& ms) {
    const bench::Figures f = bench::figures(ms);
    std::printf("  %-44s median %7.2f ms  min %7.2f  max %7.2f  (n=%zu)\n", what, f.median, f.low,
                f.high, ms.size());
}

// The reference: a playback stream whose buffer is one 128-frame block,
// kept just full; a click written now is heard after what the server then
// says is queued. The meter's error is where it hears the click minus that.
void meterAgainstReference(testsupport::TimedRecorder& recorder, unsigned int length = 128) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = length * 4;
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    int error = 0;
    pa_simple* reference = pa_simple_new(nullptr, "timing reference", PA_STREAM_PLAYBACK, nullptr,
                                         "reference", &format, nullptr, &attr, &error);
    if (reference == nullptr) {
        std::printf("  reference client: could not connect\n");
        return;
    }
    std::vector<float> silence(128, 0.0f);
    std::vector<float> click(128, 0.0f);
    click[0] = 0.9f;
    std::vector<double> errors;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 100; ++i) { // 0.29 s of silence keeps the buffer level steady
            pa_simple_write(reference, silence.data(), silence.size() * 4, &error);
        }
        const pa_usec_t queued = pa_simple_get_latency(reference, &error);
        const double written = testsupport::monotonicSeconds();
        pa_simple_write(reference, click.data(), click.size() * 4, &error);
        const double expected = written + double(queued) * 1e-6;
        for (int i = 0; i < 60; ++i) {
            pa_simple_write(reference, silence.data(), silence.size() * 4, &error);
        }
        std::this_thread::sleep_for(50ms);
        const std::vector<float> recorded = recorder.samples();
        const std::size_t heard = testsupport::firstAbove(
            recorded, 0.5, std::size_t(std::max(0.0, recorder.indexAt(expected - 0.05))));
        if (heard < recorded.size()) {
            errors.push_back(1000.0 * (recorder.timeOf(heard) - expected));
        }
    }
    pa_simple_free(reference);
    std::printf("  reference buffer %u frames:\n", length);
    print("meter minus reference", errors);
    std::printf("  snapshot spread (max - min of the meter's estimates): %.2f ms\n",
                1000.0 * recorder.snapshotSpread());
}

// When the callbacks begin, as the stream's clock tells the main thread:
// the time between one callback's start and the next, and how far each start
// lies off the steady rate the buffers are played at.
void callbackRhythm(LatencyMode mode, const char* name) {
    Synthesizer root;
    AudioStream stream(OutputChoice{RtAudio::UNSPECIFIED, {}, mode});
    if (!stream.open(&root)) {
        std::printf("  %s: no stream\n", name);
        return;
    }
    std::this_thread::sleep_for(500ms);
    std::vector<StreamClock::Reading> readings;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        const std::optional<StreamClock::Reading> reading = stream.clock().read();
        if (reading &&
            (readings.empty() || readings.back().framesBefore != reading->framesBefore)) {
            readings.push_back(*reading);
        }
        std::this_thread::sleep_for(100us);
    }
    std::vector<double> intervals, offRate;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const StreamClock::Reading& a = readings[i - 1];
        const StreamClock::Reading& b = readings[i];
        if (b.framesBefore == a.framesBefore + a.frames) {
            intervals.push_back(double(b.beganNs - a.beganNs) * 1e-6);
        }
        // Against the first start, at the stream's rate.
        const double due = double(readings[0].beganNs) * 1e-6 +
                           1000.0 * double(b.framesBefore - readings[0].framesBefore) / kRate;
        offRate.push_back(double(b.beganNs) * 1e-6 - due);
    }
    const double drift = offRate.empty() ? 0.0 : bench::figures(offRate).median;
    for (double& off : offRate) {
        off -= drift;
    }
    std::printf(" %s (%u frames a callback), %s\n", name, stream.settings().bufferFrames,
                uptime().c_str());
    print("time from one callback's start to the next", intervals);
    print("each start off the steady rate", offRate);
    stream.close();
}

// The figure the stream gave before it had its own clock: the server's
// answers about the stream's buffer and its sink, counted from the playhead
// as the last callback left it. Kept to show what the stream's clock changed.
double previousFigureMs(const PulseLatency::Answer& answer, const StreamSettings& settings) {
    const unsigned int callback = settings.bufferFrames;
    const unsigned int buffered = callback * settings.numberOfBuffers + callback;
    const unsigned int stream = unsigned(answer.stream * kRate + 0.5) + callback;
    const unsigned int frames =
        OutputStage::kLookAhead + unsigned(answer.sink * kRate + 0.5) + std::max(stream, buffered);
    return 1000.0 * frames / kRate;
}

// The playhead as the last callback left it and where the stream stands
// between callbacks, read at one moment (`at`, monotonic seconds).
struct Playheads {
    unsigned int left;
    unsigned int between;
    double at;
};

Playheads playheadsNow(const AudioStream& stream, const Track& track) {
    for (;;) {
        const unsigned int left = track.nextSample();
        const double at = testsupport::monotonicSeconds();
        const unsigned int between = stream.playheadNow(track);
        if (track.nextSample() == left) {
            return {left, between, at};
        }
    }
}

// The stream's reported latency against the truth, for one setting: the
// frames from the playhead to the frame heard at one moment. The stream's
// figure counts from where the stream stands between callbacks; the previous
// one from the playhead as the last callback left it, each against its truth.
void latencySources(testsupport::TimedRecorder& recorder, LatencyMode mode, const char* name) {
    Synthesizer root;
    Track track(unsigned(4 * kRate), 0);
    tracknodes::hang(root, &track);
    AudioStream stream(OutputChoice{RtAudio::UNSPECIFIED, {}, mode});
    if (!stream.open(&root)) {
        std::printf("  %s: no stream\n", name);
        return;
    }
    PulseLatency server; // the server's answers, as the stream asked for them before
    const StreamSettings settings = stream.settings();
    std::vector<double> truth, figure, error, previousTruth, previous, previousError, between;
    int droppedOut = 0;
    constexpr unsigned int kAhead = 8820; // 200 ms ahead of the playhead
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 90; ++i) { // 1.5 s between notes, the server asked meanwhile
            stream.refreshTiming();
            server.poll();
            std::this_thread::sleep_for(16ms);
        }
        const unsigned int reported = stream.outputLatencyFrames();
        const bool fromServer = stream.latencySource() == LatencySource::Server;
        const std::optional<PulseLatency::Answer> answer = server.latency();
        // Somewhere between two callbacks, as a key would come.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 397 % 6000));
        const unsigned long dropoutsBefore = stream.underruns();
        const Playheads now = playheadsNow(stream, track);
        track.addNote(now.left + kAhead, now.left + kAhead + 1000, 440.0, 1.0);
        std::this_thread::sleep_for(600ms);
        track.removeNote(track.noteAt(0)); // one note at a time on the loop
        const std::vector<float> recorded = recorder.samples();
        // Not before the playhead gets there: the last note's tail is older.
        const std::size_t heard = testsupport::firstAbove(
            recorded, 0.05, std::size_t(std::max(0.0, recorder.indexAt(now.at + 0.1))));
        if (heard >= recorded.size() || !fromServer || !answer) {
            continue;
        }
        if (stream.underruns() != dropoutsBefore) {
            ++droppedOut; // the output ran dry on the way: it is heard later than it was
            continue;
        }
        // The note's frame was heard `toHeard` after the moment.
        const double toHeard = 1000.0 * (recorder.timeOf(heard) - now.at);
        const unsigned int ahead = (now.left + track.duration() - now.between) % track.duration();
        truth.push_back(toHeard - 1000.0 * (kAhead + ahead) / kRate);
        figure.push_back(1000.0 * reported / kRate);
        error.push_back(figure.back() - truth.back());
        previousTruth.push_back(toHeard - 1000.0 * kAhead / kRate);
        previous.push_back(previousFigureMs(*answer, settings));
        previousError.push_back(previous.back() - previousTruth.back());
        between.push_back(1000.0 * ahead / kRate);
    }
    std::printf(" %s (%u x %u frames), uptime: %s\n", name, settings.bufferFrames,
                settings.numberOfBuffers, uptime().c_str());
    print("stream's clock: true latency (clock to heard)", truth);
    print("stream's clock: the stream's figure", figure);
    print("stream's clock: figure minus truth", error);
    print("before: true latency (playhead to heard)", previousTruth);
    print("before: server's answers (sink + buffer)", previous);
    print("before: figure minus truth", previousError);
    print("the last callback's playhead ahead of the clock", between);
    std::printf("  underruns counted: %lu; %d notes left out for one on their way\n",
                stream.underruns(), droppedOut);
    stream.close();
    root.removeAllChildren();
}

// The JACK side: a client of the bench's own records the stream's port and,
// for each cycle, when it began; a cycle's frames go out to the playback
// ports when the next begins, and are heard the ports' latency later.
class JackTimedRecorder {
public:
    JackTimedRecorder() {
        jack_status_t status{};
        m_client = jack_client_open("brindova-timing-recorder", JackNoStartServer, &status);
        if (m_client == nullptr) {
            return;
        }
        m_rate = double(jack_get_sample_rate(m_client));
        m_samples.resize(std::size_t(120 * m_rate));
        m_woke.resize(m_samples.size() / 16);
        m_input = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &JackTimedRecorder::process, this);
        if (m_input == nullptr || jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~JackTimedRecorder() {
        if (m_client != nullptr) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    bool running() const { return m_client != nullptr; }
    bool connectFrom(const std::string& port) {
        return m_client != nullptr &&
               jack_connect(m_client, port.c_str(), jack_port_name(m_input)) == 0;
    }
    std::string streamPort() const {
        std::string name;
        const char** found = jack_get_ports(m_client, "^brindova(-[0-9]+)?:outport 0$",
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (found != nullptr && found[0] != nullptr) {
            name = found[0];
        }
        jack_free(static_cast<void*>(found));
        return name;
    }
    // The playback ports' latency, in frames (the most of the range).
    unsigned int playbackLatency() const {
        unsigned int most = 0;
        const char** found = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput | JackPortIsPhysical);
        for (const char** name = found; name != nullptr && *name != nullptr; ++name) {
            jack_latency_range_t range{};
            jack_port_get_latency_range(jack_port_by_name(m_client, *name), JackPlaybackLatency,
                                        &range);
            most = std::max(most, unsigned(range.max));
        }
        jack_free(static_cast<void*>(found));
        return most;
    }
    std::vector<float> samples() const {
        const std::size_t count = m_recorded.load(std::memory_order_acquire);
        return {m_samples.begin(), m_samples.begin() + std::ptrdiff_t(count)};
    }
    // The monotonic time (s) at which recorded sample `index` is heard.
    double timeOf(std::size_t index) const {
        const std::size_t cycle = index / m_period;
        return cycleStart(cycle) + double(m_period + index % m_period + playbackLatency()) / m_rate;
    }
    std::size_t indexAt(double seconds) const {
        const std::size_t cycles = m_cycles.load(std::memory_order_acquire);
        for (std::size_t c = 0; c < cycles; ++c) {
            if (cycleStart(c) > seconds) {
                return c * m_period;
            }
        }
        return cycles * m_period;
    }

private:
    // When cycle `cycle` began: the recorder runs after the stream in each
    // cycle and wakes late by a varying amount, so the earliest of its
    // nearby wake-ups against the steady rate of the cycles tells.
    double cycleStart(std::size_t cycle) const {
        const std::size_t cycles = m_cycles.load(std::memory_order_acquire);
        const double period = double(m_period) / m_rate;
        double earliest = 1e300;
        const std::size_t from = cycle > 100 ? cycle - 100 : 0;
        for (std::size_t c = from; c < std::min(cycles, cycle + 100); ++c) {
            earliest = std::min(earliest, double(m_woke[c]) * 1e-9 - double(c) * period);
        }
        return earliest + double(cycle) * period;
    }

    static int process(jack_nframes_t frames, void* self) {
        auto* recorder = static_cast<JackTimedRecorder*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder->m_input, frames));
        const std::size_t at = recorder->m_recorded.load(std::memory_order_relaxed);
        const std::size_t cycle = recorder->m_cycles.load(std::memory_order_relaxed);
        if (at + frames > recorder->m_samples.size() || cycle >= recorder->m_woke.size()) {
            return 0;
        }

        recorder->m_period = frames;
        recorder->m_woke[cycle] = StreamClock::nowNs();
        std::copy_n(in, frames, recorder->m_samples.begin() + std::ptrdiff_t(at));
        recorder->m_cycles.store(cycle + 1, std::memory_order_release);
        recorder->m_recorded.store(at + frames, std::memory_order_release);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_input = nullptr;
    double m_rate = 0.0;
    std::size_t m_period = 1;
    std::vector<float> m_samples;
    std::vector<std::int64_t> m_woke; // monotonic, when each cycle's call came
    std::atomic<std::size_t> m_recorded{0};
    std::atomic<std::size_t> m_cycles{0};
};

// On JACK: a note a known distance ahead of the playhead, found in the
// recording of the stream's port, heard when JACK plays that cycle out.
void latencyOnJack(LatencyMode mode, const char* name) {
    Synthesizer root;
    Track track(unsigned(4 * kRate), 0);
    tracknodes::hang(root, &track);
    AudioStream stream(OutputChoice{RtAudio::UNIX_JACK, {}, mode});
    if (!stream.open(&root)) {
        std::printf("  %s: no stream on JACK\n", name);
        return;
    }
    JackTimedRecorder recorder;
    if (!recorder.running() || !recorder.connectFrom(recorder.streamPort())) {
        std::printf("  %s: the recorder did not connect\n", name);
        return;
    }
    const StreamSettings settings = stream.settings();
    std::vector<double> truth, figure, error, previousTruth, previousError;
    constexpr unsigned int kAhead = 8820;
    for (int round = 0; round < kRounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700 + round * 397 % 23));
        stream.refreshTiming();
        const unsigned int reported = stream.outputLatencyFrames();
        const Playheads now = playheadsNow(stream, track);
        track.addNote(now.left + kAhead, now.left + kAhead + 1000, 440.0, 1.0);
        std::this_thread::sleep_for(600ms);
        track.removeNote(track.noteAt(0));
        const std::vector<float> recorded = recorder.samples();
        const std::size_t heard =
            testsupport::firstAbove(recorded, 0.05, recorder.indexAt(now.at + 0.1));
        if (heard >= recorded.size()) {
            continue;
        }
        const double toHeard = 1000.0 * (recorder.timeOf(heard) - now.at);
        const unsigned int ahead = (now.left + track.duration() - now.between) % track.duration();
        truth.push_back(toHeard - 1000.0 * (kAhead + ahead) / kRate);
        figure.push_back(1000.0 * reported / kRate);
        error.push_back(figure.back() - truth.back());
        previousTruth.push_back(toHeard - 1000.0 * kAhead / kRate);
        previousError.push_back(figure.back() - previousTruth.back());
    }
    std::printf(" %s on JACK (%u frames a period, playback ports %u frames), %s\n", name,
                settings.bufferFrames, recorder.playbackLatency(), uptime().c_str());
    print("stream's clock: true latency (clock to heard)", truth);
    print("stream's figure (port latency + a period)", figure);
    print("stream's clock: figure minus truth", error);
    print("before: true latency (playhead to heard)", previousTruth);
    print("before: the same figure minus truth", previousError);
    stream.close();
    root.removeAllChildren();
}

} // namespace

int main() {
    instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/");
    if (std::getenv("BRINDOVA_TEST_JACK") != nullptr) {
        std::printf("Output latency on JACK, reported and true:\n");
        latencyOnJack(LatencyMode::Safe, "safe");
        latencyOnJack(LatencyMode::Low, "low");
        return 0;
    }
    if (testsupport::testSink().empty()) {
        std::fprintf(stderr, "run under scripts/with-sound.sh --norewinds\n");
        return 1;
    }
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    if (!recorder.waitUntilRecording()) {
        std::fprintf(stderr, "the monitor does not record\n");
        return 1;
    }
    std::printf("The meter:\n");
    meterAgainstReference(recorder);
    meterAgainstReference(recorder, 512);
    meterAgainstReference(recorder, 1024);
    std::printf("The callbacks' rhythm:\n");
    callbackRhythm(LatencyMode::Safe, "safe");
    callbackRhythm(LatencyMode::Low, "low");
    std::printf("Output latency, reported and true:\n");
    latencySources(recorder, LatencyMode::Safe, "safe");
    latencySources(recorder, LatencyMode::Low, "low");
    return 0;
}
