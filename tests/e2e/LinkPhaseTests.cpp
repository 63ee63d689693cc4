// Two of the real program in one Link session (a network namespace of its
// own, one JACK dummy server): a note on each loop's first frame sounds
// from both within 3 ms of each other and within 3 ms of the session's bar
// line, each heard at the time it leaves the program plus the server's
// latency (the program's reported latency without its output stage's look-ahead).

#include "app/ProjectFile.h"
#include "audio/OutputStage.h"
#include "link/LinkSession.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both programs' outputs recorded in the same JACK cycles, and the JACK
// time of the first recorded frame.
class TwoPortRecorder {
public:
    explicit TwoPortRecorder(double seconds) {
        jack_status_t status{};
        m_client = jack_client_open("brindova-test-phase", JackNoStartServer, &status);
        if (m_client == nullptr) {
            return;
        }
        m_rate = jack_get_sample_rate(m_client);
        for (int i = 0; i < 2; ++i) {
            m_ports[i] = jack_port_register(m_client, i == 0 ? "first" : "second",
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            m_samples[i].assign(std::size_t(seconds * m_rate), 0.0f);
        }
        jack_set_process_callback(m_client, &TwoPortRecorder::process, this);
        jack_activate(m_client);
    }
    ~TwoPortRecorder() {
        if (m_client != nullptr) {
            jack_client_close(m_client);
        }
    }
    bool running() const { return m_client != nullptr; }
    double rate() const { return m_rate; }
    bool connect(const std::string& from, int input) {
        return jack_connect(m_client, from.c_str(), jack_port_name(m_ports[input])) == 0;
    }
    void start() { m_recording.store(true); }
    bool full() const { return m_recorded.load() >= m_samples[0].size(); }
    const std::vector<float>& samples(int input) const { return m_samples[input]; }
    // The JACK time (microseconds) of recorded frame 0.
    jack_time_t firstFrameTime() const { return jack_frames_to_time(m_client, m_firstFrame); }
    std::vector<std::string> ports(const std::string& pattern) const {
        std::vector<std::string> names;
        const char** found =
            jack_get_ports(m_client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (const char** name = found; name != nullptr && *name != nullptr; ++name) {
            names.emplace_back(*name);
        }
        jack_free(static_cast<void*>(found));
        return names;
    }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto* recorder = static_cast<TwoPortRecorder*>(self);
        if (!recorder->m_recording.load() || recorder->full()) {
            return 0;
        }
        const std::size_t at = recorder->m_recorded.load();
        if (at == 0) {
            recorder->m_firstFrame = jack_last_frame_time(recorder->m_client);
        }
        const std::size_t count = std::min<std::size_t>(frames, recorder->m_samples[0].size() - at);
        for (int i = 0; i < 2; ++i) {
            const auto* in =
                static_cast<const float*>(jack_port_get_buffer(recorder->m_ports[i], frames));
            std::copy(in, in + count, recorder->m_samples[i].begin() + long(at));
        }
        recorder->m_recorded.store(at + count);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = {nullptr, nullptr};
    double m_rate = 44100.0;
    std::vector<float> m_samples[2];
    std::atomic<bool> m_recording{false};
    std::atomic<std::size_t> m_recorded{0};
    jack_nframes_t m_firstFrame = 0;
};

// The onsets: frames that rise far above the 10 ms before them.
std::vector<std::size_t> onsets(const std::vector<float>& sound, double rate) {
    const std::size_t before = std::size_t(rate / 100.0);
    std::vector<std::size_t> found;
    for (std::size_t i = before; i < sound.size(); ++i) {
        const float level = std::abs(sound[i]);
        if (level < 0.05f) {
            continue;
        }
        float earlier = 0.0f;
        for (std::size_t j = i - before; j < i; ++j) {
            earlier = std::max(earlier, std::abs(sound[j]));
        }
        if (level > 4.0f * earlier) {
            found.push_back(i);
            i += std::size_t(rate); // the next loop is seconds away
        }
    }
    return found;
}

bool saidMatching(e2e::ProgramRun& program, QString& all, const QRegularExpression& pattern, int ms,
                  QRegularExpressionMatch* match = nullptr) {
    QElapsedTimer clock;
    clock.start();
    do {
        all += QString::fromUtf8(program.process().readAllStandardError());
        const QRegularExpressionMatch found = pattern.match(all);
        if (found.hasMatch()) {
            if (match != nullptr) {
                *match = found;
            }
            return true;
        }
        program.process().waitForReadyRead(20);
    } while (clock.elapsed() < ms);
    return false;
}

TEST(TwoProgramsInOneSession, StrikeTheirLoopsFirstNoteOnTheSessionsBarLineWithin3Ms) {
    if (const char* why = std::getenv("BRINDOVA_NO_NETNS")) {
        GTEST_SKIP() << "no network namespace for the peers: " << why;
    }
    ASSERT_NE(std::getenv("BRINDOVA_IN_NETNS"), nullptr) << "run under scripts/with-netns.sh";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Track loop(176400, 0); // eight beats at 120, a note on its first frame
    loop.addNote(0, 1000, 220.0, 1.0);
    std::vector<Track*> tracks{&loop};
    LibraryEntry entry(writeProjectArchive(&tracks), "Bar\nBy B", nullptr);
    entry.setReal(LibraryEntry::kTempoKey, 120.0);
    entry.setInteger(LibraryEntry::kBeatsKey, 8);
    ASSERT_TRUE(projectfile::write(dir.filePath("a.brindova"), entry, nullptr));
    ASSERT_TRUE(projectfile::write(dir.filePath("b.brindova"), entry, nullptr));

    // The tests' own peer reads the session's grid.
    LinkSession watcher(120.0);
    watcher.setEnabled(true);

    const QRegularExpression playing(R"(Playing through JACK: [^,]+, (\d+) ms)");
    QString saidFirst;
    QString saidSecond;
    QRegularExpressionMatch firstLatency;
    QRegularExpressionMatch secondLatency;
    e2e::ProgramRun first(QString(), {"--audio", "jack", "--link", dir.filePath("a.brindova")});
    ASSERT_TRUE(first.waitForWindow());
    ASSERT_TRUE(saidMatching(first, saidFirst, playing, 5000, &firstLatency))
        << saidFirst.toStdString();
    e2e::ProgramRun second(QString(), {"--audio", "jack", "--link", dir.filePath("b.brindova")});
    ASSERT_TRUE(second.waitForWindow());
    ASSERT_TRUE(saidMatching(second, saidSecond, playing, 5000, &secondLatency))
        << saidSecond.toStdString();
    ASSERT_TRUE(saidMatching(second, saidSecond, QRegularExpression("Link: 2 peers"), 5000))
        << saidSecond.toStdString();
    ASSERT_TRUE(saidMatching(first, saidFirst, QRegularExpression("Link: 2 peers"), 5000))
        << saidFirst.toStdString();

    TwoPortRecorder recorder(9.0);
    ASSERT_TRUE(recorder.running());
    const std::vector<std::string> outputs = recorder.ports("^brindova.*:outport 0$");
    ASSERT_EQ(outputs.size(), 2u);
    ASSERT_TRUE(recorder.connect(outputs[0], 0));
    ASSERT_TRUE(recorder.connect(outputs[1], 1));
    // Each waits at most one loop (four seconds) for its place on the grid,
    // the first again when its session takes the second's grid.
    QThread::msleep(6000);
    const long long linkNow = watcher.clockMicros();
    const jack_time_t jackNow = jack_get_time();
    recorder.start();
    for (int i = 0; i < 200 && !recorder.full(); ++i) {
        QThread::msleep(100);
    }
    ASSERT_TRUE(recorder.full());

    const double rate = recorder.rate();
    // Which program each port is does not matter: both report the same latency on one server.
    ASSERT_EQ(firstLatency.captured(1), secondLatency.captured(1));
    // The port carries the output stage's look-ahead already; the server's
    // part of the latency comes after it.
    const double latencyMs =
        firstLatency.captured(1).toDouble() - 1000.0 * OutputStage::kLookAhead / rate;
    const std::vector<std::size_t> a = onsets(recorder.samples(0), rate);
    const std::vector<std::size_t> b = onsets(recorder.samples(1), rate);
    // A loop of each, heard together: a program still waiting for its
    // place (a loaded machine starts them late) has fewer.
    std::vector<std::pair<std::size_t, std::size_t>> together;
    for (std::size_t x : a) {
        for (std::size_t y : b) {
            if (std::max(x, y) - std::min(x, y) < std::size_t(rate / 2.0)) {
                together.emplace_back(x, y);
            }
        }
    }
    ASSERT_GE(together.size(), 2u) << a.size() << " and " << b.size() << " onsets";
    const double beatMs = 60000.0 / 120.0;
    for (const auto& [x, y] : together) {
        EXPECT_NEAR(double(x) / rate * 1000.0, double(y) / rate * 1000.0, 3.0) << x;
        for (std::size_t onset : {x, y}) {
            const double jackMicros =
                double(recorder.firstFrameTime()) + double(onset) / rate * 1e6;
            const long long heard =
                linkNow + std::llround(jackMicros - double(jackNow) + latencyMs * 1000.0);
            double phase = watcher.phaseAt(heard, 8);
            if (phase > 4.0) {
                phase -= 8.0;
            }
            EXPECT_NEAR(phase * beatMs, 0.0, 3.0)
                << "onset at " << onset << " against the bar line, ms";
        }
    }
    EXPECT_EQ(first.quit(), 0);
    EXPECT_EQ(second.quit(), 0);
}

} // namespace
