// The program's MIDI clock as a drum machine on the same JACK server gets
// it: the test's own client records the program's sound and its clock on
// one frame count, so each pulse can be laid beside the onset of the note
// on each loop's first frame.

#include "app/ProjectFile.h"
#include "library/LibraryEntry.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/CaseName.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/Pitch.h"

#include <QThread>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr double kBpm = 150.0;
constexpr int kBeats = 4;

// A drum machine's ears: one audio input and one MIDI input, each sample
// and each message kept with its frame on the server's frame clock.
class ClockListener {
public:
    struct Message {
        jack_nframes_t frame;
        unsigned char status;
        unsigned int value; // a Song Position's sixteenth
    };

    // `latency`: what the listener says lies after its MIDI input (a synth's
    // own output latency), for the sender to send that much earlier.
    explicit ClockListener(jack_nframes_t latency = 0) : m_latency(latency) {
        jack_status_t status{};
        m_client = jack_client_open("brindova-test-clock", JackNoStartServer, &status);
        if (m_client == nullptr) {
            return;
        }
        m_rate = double(jack_get_sample_rate(m_client));
        m_samples.resize(std::size_t(30.0 * m_rate));
        m_messages.resize(8192);
        m_audio =
            jack_port_register(m_client, "audio in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_midi =
            jack_port_register(m_client, "clock in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &ClockListener::process, this);
        if (m_latency > 0) {
            jack_set_latency_callback(m_client, &ClockListener::onLatency, this);
        }
        jack_activate(m_client);
    }
    ~ClockListener() {
        if (m_client != nullptr) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    ClockListener(const ClockListener&) = delete;
    ClockListener& operator=(const ClockListener&) = delete;

    bool running() const { return m_client != nullptr && m_audio != nullptr && m_midi != nullptr; }
    double sampleRate() const { return m_rate; }
    jack_nframes_t period() const { return jack_get_buffer_size(m_client); }
    bool listenTo(const std::string& port) {
        return jack_connect(m_client, port.c_str(), jack_port_name(m_audio)) == 0;
    }
    bool clockConnected() const { return jack_port_connected(m_midi) > 0; }
    // Stops keeping what arrives; the samples start at firstFrame().
    void stop() { m_keeping.store(false, std::memory_order_release); }
    const std::vector<float>& samples() const { return m_samples; }
    std::size_t recorded() const { return m_recorded.load(std::memory_order_acquire); }
    jack_nframes_t firstFrame() const { return m_first; }
    std::vector<Message> messages() const {
        return {m_messages.begin(),
                m_messages.begin() + long(m_messageCount.load(std::memory_order_acquire))};
    }

private:
    static void onLatency(jack_latency_callback_mode_t mode, void* self) {
        auto* listener = static_cast<ClockListener*>(self);
        if (mode == JackPlaybackLatency) {
            jack_latency_range_t range{listener->m_latency, listener->m_latency};
            jack_port_set_latency_range(listener->m_midi, JackPlaybackLatency, &range);
        }
    }
    static int process(jack_nframes_t frames, void* self) {
        auto* listener = static_cast<ClockListener*>(self);
        if (!listener->m_keeping.load(std::memory_order_acquire)) {
            return 0;
        }
        const jack_nframes_t cycle = jack_last_frame_time(listener->m_client);
        if (!listener->m_started) {
            listener->m_started = true;
            listener->m_first = cycle;
        }
        // Kept at their frames: a cycle the server skipped leaves silence, not a shift.
        std::size_t at = cycle - listener->m_first;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(listener->m_audio, frames));
        for (jack_nframes_t i = 0; i < frames && at < listener->m_samples.size(); ++i) {
            listener->m_samples[at++] = in[i];
        }
        listener->m_recorded.store(std::min(at, listener->m_samples.size()),
                                   std::memory_order_release);
        void* midi = jack_port_get_buffer(listener->m_midi, frames);
        std::size_t count = listener->m_messageCount.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < jack_midi_get_event_count(midi); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) != 0 || event.size == 0 ||
                count >= listener->m_messages.size()) {
                continue;
            }
            const unsigned int value =
                event.size == 3 ? unsigned(event.buffer[1]) | unsigned(event.buffer[2]) << 7 : 0;
            listener->m_messages[count++] = {cycle + event.time, event.buffer[0], value};
        }
        listener->m_messageCount.store(count, std::memory_order_release);
        return 0;
    }

    const jack_nframes_t m_latency;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_audio = nullptr;
    jack_port_t* m_midi = nullptr;
    double m_rate = 0.0;
    std::vector<float> m_samples;    // sized once: the process thread only writes into it
    std::vector<Message> m_messages; // the same
    jack_nframes_t m_first = 0;      // the process thread's until stop()
    bool m_started = false;
    std::atomic<std::size_t> m_recorded{0};
    std::atomic<std::size_t> m_messageCount{0};
    std::atomic<bool> m_keeping{true};
};

// A project of one loop of kBeats beats at kBpm, with a note on its first frame.
QString writeProject(const QString& folder) {
    const unsigned int frames = tempo::loopFrames(kBpm, kBeats, 44100.0);
    TrackList tracks(new std::vector<Track*>{new Track(frames, 0)});
    tracks->front()->addNote(0, 2000, 440.0, 1.0);
    LibraryEntry entry(writeProjectArchive(tracks.get()), "Click\nBy the test", nullptr);
    entry.setReal(LibraryEntry::kTempoKey, kBpm);
    entry.setInteger(LibraryEntry::kBeatsKey, kBeats);
    const QString path = folder + "/click.brindova";
    return projectfile::write(path, entry, nullptr) ? path : QString();
}

std::string programPort(const testsupport::JackRecorder& jack) {
    for (int i = 0; i < 100; ++i) {
        const std::vector<std::string> ports =
            jack.ports("^brindova.*:outport 0$", JackPortIsOutput);
        if (!ports.empty()) {
            return ports.front();
        }
        QThread::msleep(50);
    }
    return std::string();
}

// The frame at which the sound that reached the listener's port is heard:
// JACK's playback latency counts from the end of the period being rendered
// (as the program's own latency figure reads it), so a period on top.
jack_nframes_t heardAfterPort(const testsupport::JackRecorder& jack, jack_nframes_t period) {
    jack_latency_range_t range{};
    const std::vector<std::string> playback = jack.ports("^system:playback_1$", JackPortIsInput);
    jack_client_t* probe = jack_client_open("brindova-test-probe", JackNoStartServer, nullptr);
    if (probe != nullptr && !playback.empty()) {
        jack_port_get_latency_range(jack_port_by_name(probe, playback.front().c_str()),
                                    JackPlaybackLatency, &range);
    }
    if (probe != nullptr) {
        jack_client_close(probe);
    }
    return range.max + period;
}

struct Receiver {
    const char* name;
    jack_nframes_t latency; // what it reports after its MIDI input
};

class MidiClockOnJack : public ::testing::TestWithParam<Receiver> {};

TEST_P(MidiClockOnJack, PulsesTwentyFourABeatFromTheHeardLoopStartStopsAndContinues) {
    ASSERT_FALSE(testsupport::testJackServer().empty()) << "run under scripts/with-jack.sh";
    QTemporaryDir folder;
    const QString project = writeProject(folder.path());
    ASSERT_FALSE(project.isEmpty());
    ClockListener listener(GetParam().latency);
    ASSERT_TRUE(listener.running());
    e2e::ProgramRun program(
        QString(), {"--audio", "jack", "--midi-clock-out", "brindova-test-clock:clock", project});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    testsupport::JackRecorder jack(1.0);
    const std::string port = programPort(jack);
    ASSERT_FALSE(port.empty()) << "the program has no JACK port";
    ASSERT_TRUE(listener.listenTo(port));
    for (int i = 0; i < 50 && !listener.clockConnected(); ++i) {
        QThread::msleep(100);
    }
    ASSERT_TRUE(listener.clockConnected()) << "the clock did not reach the listener's port";
    QThread::msleep(5000); // three loops
    program.key({"space"});
    QThread::msleep(1000);
    program.key({"space"});
    QThread::msleep(2000);
    listener.stop();
    EXPECT_EQ(program.quit(), 0);

    const double rate = listener.sampleRate();
    const std::vector<float>& sound = listener.samples();
    const std::size_t recorded = listener.recorded();
    const std::vector<ClockListener::Message> messages = listener.messages();
    const auto find = [&messages](unsigned char status, std::size_t from = 0) {
        std::size_t i = from;
        while (i < messages.size() && messages[i].status != status) {
            ++i;
        }
        return i;
    };
    const std::size_t start = find(0xFA);
    const std::size_t stop = find(0xFC, start);
    const std::size_t position = find(0xF2, stop);
    const std::size_t resume = find(0xFB, stop);
    ASSERT_LT(start, messages.size()) << "no Start";
    ASSERT_LT(stop, messages.size()) << "no Stop on the pause";
    ASSERT_LT(position, messages.size()) << "no Song Position on the return";
    ASSERT_EQ(resume, position + 1) << "Continue right after the Song Position";
    ASSERT_LT(start + 1, stop);
    EXPECT_EQ(messages[start + 1].frame, messages[start].frame) << "the first pulse with the Start";

    // Pulses from the Start to the Stop, and none while paused.
    std::vector<jack_nframes_t> pulses;
    for (std::size_t i = start + 1; i < stop; ++i) {
        ASSERT_EQ(messages[i].status, 0xF8) << i;
        pulses.push_back(messages[i].frame);
    }
    for (std::size_t i = stop + 1; i < position; ++i) {
        EXPECT_NE(messages[i].status, 0xF8) << "a pulse while paused";
    }
    const std::size_t perLoop = 24 * kBeats;
    ASSERT_GT(pulses.size(), 2 * perLoop) << "the clock ran for two loops before the pause";
    const double pulseFrames = double(pulses.back() - pulses.front()) / double(pulses.size() - 1);
    const double beatFrames = 24.0 * pulseFrames;
    const double expectedBeat = 60.0 / kBpm * rate;
    EXPECT_NEAR(beatFrames, expectedBeat, 0.01 * expectedBeat);

    // Every pulse on the tempo's grid from the Start's: none early or late
    // by more than the onsets below may be.
    const double gridFrames = 60.0 / kBpm / 24.0 * rate;
    double farthest = 0.0;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        const double off = double(pulses[i] - pulses[0]) - double(i) * gridFrames;
        farthest = std::max(farthest, std::abs(off) * 1000.0 / rate);
    }
    EXPECT_LT(farthest, 3.0) << "a pulse off the tempo's grid";

    // Each loop's first pulse (the Start's first) against the onset of the note on its first frame.
    // What the listener reports lies after it is heard later anyway.
    const jack_nframes_t toEar = heardAfterPort(jack, listener.period()) - GetParam().latency;
    double worst = 0.0;
    int compared = 0;
    for (std::size_t loop = 0; loop * perLoop < pulses.size(); ++loop) {
        const jack_nframes_t pulse = pulses[loop * perLoop];
        const long expected = long(pulse) - long(toEar) - long(listener.firstFrame());
        if (expected < 2000 || std::size_t(expected) + 2000 > recorded) {
            continue;
        }
        float tail = 0.0f; // what the last loop's note still sounds
        for (long i = expected - 1900; i < expected - 1500; ++i) {
            tail = std::max(tail, std::abs(sound[std::size_t(i)]));
        }
        const std::size_t onset =
            testsupport::firstAbove(sound, 2.0 * tail + 0.01, std::size_t(expected - 1500));
        ASSERT_LT(onset, std::size_t(expected + 1500)) << "no note near loop " << loop;
        const double errorMs = 1000.0 * (double(expected) - double(onset)) / rate;
        std::printf("loop %zu: pulse %+.2f ms from the heard onset\n", loop, errorMs);
        worst = std::max(worst, std::abs(errorMs));
        EXPECT_NEAR(errorMs, 0.0, 3.0) << "loop " << loop;
        ++compared;
    }
    EXPECT_GE(compared, 2);

    // The Stop where the pause's fade is heard: the sound ends within the
    // fade after it.
    const long stopHeard = long(messages[stop].frame) - long(toEar) - long(listener.firstFrame());
    ASSERT_GT(stopHeard, 4410);
    ASSERT_LT(std::size_t(stopHeard) + 4410, recorded);
    long lastLoud = stopHeard - 4410;
    for (long i = lastLoud; i < stopHeard + 4410; ++i) {
        if (std::abs(sound[std::size_t(i)]) > 1e-3f) {
            lastLoud = i;
        }
    }
    const double fadeMs = 1000.0 * double(lastLoud - stopHeard) / rate;
    EXPECT_GT(fadeMs, -3.0) << "the sound ended before the Stop";
    EXPECT_LT(fadeMs, 3.0 + 1000.0 * 320.0 / rate) << "the sound went on after the Stop's fade";

    // After the return the slave counts on from the Song Position: where
    // its count reaches a loop's start, the loop's note is heard.
    std::vector<jack_nframes_t> after;
    for (std::size_t i = resume + 1; i < messages.size(); ++i) {
        if (messages[i].status == 0xF8) {
            after.push_back(messages[i].frame);
        }
    }
    const std::size_t sixteenth = messages[position].value;
    const std::size_t toLoopStart = (perLoop - sixteenth * 6 % perLoop) % perLoop;
    ASSERT_LT(toLoopStart, after.size()) << "the clock did not run on to the next loop";
    const long loopHeard = long(after[toLoopStart]) - long(toEar) - long(listener.firstFrame());
    ASSERT_LT(std::size_t(loopHeard) + 2000, recorded);
    float tail = 0.0f;
    for (long i = loopHeard - 1900; i < loopHeard - 1500; ++i) {
        tail = std::max(tail, std::abs(sound[std::size_t(i)]));
    }
    const std::size_t onset =
        testsupport::firstAbove(sound, 2.0 * tail + 0.01, std::size_t(loopHeard - 1500));
    const double returnMs = 1000.0 * (double(loopHeard) - double(onset)) / rate;
    EXPECT_NEAR(returnMs, 0.0, 3.0) << "the slave's loop start after the return";
    std::printf("the sound ended %.2f ms after the Stop; after the return (sixteenth %zu) the "
                "slave's loop start %+.2f ms from the heard onset\n",
                fadeMs, sixteenth, returnMs);
    std::printf("MIDI clock on JACK: %zu pulses, %.2f a beat at %.1f BPM (%.2f expected), "
                "farthest off the grid %.2f ms, worst loop start against the heard onset %.2f ms "
                "over %d loops, ear %u frames\n",
                pulses.size(), expectedBeat / pulseFrames, 60.0 * rate / beatFrames, kBpm, farthest,
                worst, compared, toEar);
}

INSTANTIATE_TEST_SUITE_P(MidiClock, MidiClockOnJack,
                         ::testing::Values(Receiver{"a device that sounds at once", 0},
                                           Receiver{"a synth that reports its own latency", 1024}),
                         testsupport::CaseName());

} // namespace
