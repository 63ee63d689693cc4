// How exact the stream's output latency figures are, through the real sound
// server: a note is put a known distance ahead of the playhead, its sound is
// found in the sink's monitor (recorded with timing snapshots), and the true
// latency (heard time back to the playhead) is set beside what the stream
// reports from the server and from its configured buffers. Also prints the
// meter's own error against a reference client with a known buffer.
//
// Run it on a server of its own whose sink does not rewind:
//   scripts/with-sound.sh --norewinds build/bench/timing_bench
// Key to sound, overdub error and dropouts of the real program are printed
// by bench/ProgramTimingBench.cpp.

#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "bench/Figures.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr double kRate = 44100.0;

void print(const char* what, const std::vector<double>& ms) {
    const bench::Figures f = bench::figures(ms);
    std::printf("  %-44s median %7.2f ms  min %7.2f  max %7.2f  (n=%zu)\n", what, f.median, f.low,
                f.high, ms.size());
}

// The reference: a playback stream whose buffer is one 128-frame block,
// kept just full; a click written now is heard after what the server then
// says is queued. The meter's error is where it hears the click minus that.
void meterAgainstReference(testsupport::TimedRecorder& recorder) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = 128 * 4;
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
    print("meter minus reference (128-frame buffer)", errors);
    std::printf("  snapshot spread (max - min of the meter's estimates): %.2f ms\n",
                1000.0 * recorder.snapshotSpread());
}

// The stream's reported latency against the truth, for one setting.
void latencySources(testsupport::TimedRecorder& recorder, LatencyMode mode, const char* name) {
    Synthesizer root;
    Track track(unsigned(4 * kRate), 0);
    tracknodes::hang(root, &track);
    AudioStream stream(OutputChoice{RtAudio::UNSPECIFIED, {}, mode});
    if (!stream.open(&root)) {
        std::printf("  %s: no stream\n", name);
        return;
    }
    const StreamSettings settings = stream.settings();
    const double configured =
        double(OutputStage::kLookAhead + settings.bufferFrames * (settings.numberOfBuffers + 1)) /
        kRate * 1000.0;
    std::vector<double> truth, server, errorServer, errorBuffers;
    constexpr unsigned int kAhead = 8820; // 200 ms ahead of the playhead
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 90; ++i) { // 1.5 s between notes, the server asked meanwhile
            stream.refreshTiming();
            std::this_thread::sleep_for(16ms);
        }
        const unsigned int reported = stream.outputLatencyFrames();
        const bool fromServer = stream.latencySource() == LatencySource::Server;
        const double now = testsupport::monotonicSeconds();
        const unsigned int playhead = track.nextSample();
        track.addNote(playhead + kAhead, playhead + kAhead + 1000, 440.0, 1.0);
        std::this_thread::sleep_for(600ms);
        track.removeNote(track.noteAt(0)); // one note at a time on the loop
        const std::vector<float> recorded = recorder.samples();
        // Not before the playhead gets there: the last note's tail is older.
        const std::size_t heard = testsupport::firstAbove(
            recorded, 0.05, std::size_t(std::max(0.0, recorder.indexAt(now + 0.1))));
        if (heard >= recorded.size() || !fromServer) {
            continue;
        }
        // The playhead's frame was heard `latency` after `now`.
        const double latency = 1000.0 * (recorder.timeOf(heard) - now) - 1000.0 * kAhead / kRate;
        truth.push_back(latency);
        server.push_back(1000.0 * reported / kRate);
        errorServer.push_back(1000.0 * reported / kRate - latency);
        errorBuffers.push_back(configured - latency);
    }
    std::printf(" %s (%u x %u frames):\n", name, settings.bufferFrames, settings.numberOfBuffers);
    print("true output latency (playhead to heard)", truth);
    print("stream's figure (output stage + server's sink + its buffer)", server);
    print("server's figure minus truth", errorServer);
    std::printf("  output stage + configured buffers + 1 callback: %.2f ms\n", configured);
    print("configured minus truth", errorBuffers);
    std::printf("  underruns counted by the callback clock: %lu\n", stream.underruns());
    stream.close();
    root.removeAllChildren();
}

} // namespace

int main() {
    if (testsupport::testSink().empty()) {
        std::fprintf(stderr, "run under scripts/with-sound.sh --norewinds\n");
        return 1;
    }
    instruments::prepare(std::string(BRINDOVA_RESOURCE_DIR) + "/rawwaves/");
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    if (!recorder.waitUntilRecording()) {
        std::fprintf(stderr, "the monitor does not record\n");
        return 1;
    }
    std::printf("The meter:\n");
    meterAgainstReference(recorder);
    std::printf("Output latency, reported and true:\n");
    latencySources(recorder, LatencyMode::Safe, "safe");
    latencySources(recorder, LatencyMode::Low, "low");
    return 0;
}
