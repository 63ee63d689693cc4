// How long the real program takes from its launch to a playing window with
// the large General MIDI sound font: the brindova binary started on a
// project file in a window under Xvfb, the test sink's monitor recorded with
// timing snapshots. For a project of one plucked-string track and for one of
// a General MIDI piano track (each a note every 50 ms from frame 0), runs
// interleaved:
//   window      the program's window is on the screen (polled every 10 ms)
//   first sound the track is first heard through the sink
// The piano waits for the sound font, read in the background from the
// start; the string does not.
//
//   scripts/with-display.sh scripts/with-sound.sh --norewinds
//       build/bench/startup_bench [runs] [FONT.sf2]   (one command line)

#include "app/ProjectFile.h"
#include "audio/Instruments.h"
#include "bench/Figures.h"
#include "library/LibraryEntry.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;
constexpr unsigned int kNoteEvery = kRate / 20;
constexpr double kHeard = 0.01;
constexpr int kSoundTimeoutMs = 30000;
constexpr std::size_t kNone = std::size_t(-1);

struct Case {
    const char* name;
    unsigned int instrument;
    QString project; // the file's path
    std::vector<double> windowMs;
    std::vector<double> soundMs;
    int failures = 0;
};

// A project of one track of `instrument`, a note every 50 ms of a one-second loop.
bool writeProject(const QString& path, unsigned int instrument) {
    Track track(kRate, instrument);
    for (unsigned int at = 0; at < kRate; at += kNoteEvery) {
        track.addNote(at, at + kNoteEvery / 2, 261.63, 1.0);
    }
    std::vector<Track*> tracks{&track};
    return projectfile::write(
        path, LibraryEntry(writeProjectArchive(&tracks), "Start-up\nBy the bench", nullptr),
        nullptr);
}

// Polls for the program's window; the monotonic time it was first seen.
std::optional<double> windowShown(e2e::ProgramRun& program, int timeoutMs) {
    if (!program.process().waitForStarted(timeoutMs)) {
        return std::nullopt;
    }
    const QString pid = QString::number(program.process().processId());
    const double end = testsupport::monotonicSeconds() + timeoutMs / 1000.0;
    while (testsupport::monotonicSeconds() < end) {
        if (!e2e::run("xdotool",
                      {"search", "--all", "--onlyvisible", "--pid", pid, "--name", "Brindova"})
                 .isEmpty()) {
            return testsupport::monotonicSeconds();
        }
        if (program.process().state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        QThread::msleep(10);
    }
    return std::nullopt;
}

void measure(Case& c, const QString& font) {
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    if (!recorder.waitUntilRecording()) {
        ++c.failures;
        std::printf("  %s: the monitor did not record\n", c.name);
        return;
    }
    const double launched = testsupport::monotonicSeconds();
    e2e::ProgramRun program(QString(), {c.project, "--soundfont", font});
    const std::optional<double> window = windowShown(program, 20000);
    const std::size_t first =
        testsupport::waitForSound(recorder, kHeard, recorder.indexAt(launched), kSoundTimeoutMs);
    if (!window || first == kNone) {
        ++c.failures;
        std::printf("  %s: %s\n", c.name, window ? "not heard" : "no window");
        return;
    }
    c.windowMs.push_back(1000.0 * (*window - launched));
    c.soundMs.push_back(1000.0 * (recorder.timeOf(first) - launched));
    std::printf("  %-20s window %6.0f ms, first sound %6.0f ms\n", c.name, c.windowMs.back(),
                c.soundMs.back());
    std::fflush(stdout);
    program.quit();
}

void print(const char* name, const char* what, const std::vector<double>& ms) {
    const bench::Figures f = bench::figures(ms);
    std::printf("  %-20s %-12s median %6.0f ms  min %6.0f  max %6.0f  (%zu runs)\n", name, what,
                f.median, f.low, f.high, ms.size());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (testsupport::testSink().empty()) {
        std::fprintf(stderr,
                     "run under scripts/with-display.sh scripts/with-sound.sh --norewinds\n");
        return 1;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const QString font =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    QTemporaryDir dir;
    std::vector<Case> cases{{"plucked string", instruments::kPluckedString, {}, {}, {}},
                            {"General MIDI piano", instruments::kFirstProgram, {}, {}, {}}};
    for (Case& c : cases) {
        c.project = dir.filePath(QString::number(c.instrument) + ".brindova");
        if (!writeProject(c.project, c.instrument)) {
            std::fprintf(stderr, "cannot write %s\n", c.project.toLocal8Bit().constData());
            return 1;
        }
    }
    std::printf("From launch, the real program on a project file, sound font %s:\n",
                font.toLocal8Bit().constData());
    for (int run = 0; run < runs; ++run) {
        for (Case& c : cases) {
            measure(c, font);
        }
    }
    for (const Case& c : cases) {
        print(c.name, "window", c.windowMs);
        print(c.name, "first sound", c.soundMs);
        if (c.failures > 0) {
            std::printf("  %-20s %d runs failed\n", c.name, c.failures);
        }
    }
    return 0;
}
