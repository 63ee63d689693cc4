// When the real program is heard: the brindova binary in a real window,
// keys pressed through XTest and the sink's monitor recorded with timing
// snapshots, for each latency setting:
//   key to sound    how long after a key press its note is heard
//   overdub error   a note is heard on the loop, a key is pressed on another
//                   track at a known distance after it; how far that
//                   distance is off one pass later
//   dropouts        what the program counts in 60 s of eight tracks playing
//
// It needs a display and a sound server whose sink does not rewind:
//   scripts/with-display.sh scripts/with-sound.sh --norewinds build/bench/program_timing_bench
// (--overdub-only leaves the minutes of dropouts out).

#include "bench/Figures.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/XTestKeys.h"
#include "tests/support/Recorder.h"
#include "tests/support/TimedRecorder.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kLoopSeconds = 4.0;
constexpr double kPluck = 0.05; // a pluck's start; its tail is far below after 2 s
constexpr int kTrials = 6;      // two presses each
constexpr int kDropoutSeconds = 60;
constexpr std::size_t kNone = std::size_t(-1);

void print(const char* mode, const char* what, const std::vector<double>& ms, int asked) {
    const bench::Figures f = bench::figures(ms);
    std::printf("  %-5s %-14s median %7.2f ms  min %7.2f  max %7.2f  (%zu of %d)\n", mode, what,
                f.median, f.low, f.high, ms.size(), asked);
}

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

struct Trial {
    std::vector<double> keyToSoundMs; // A's and B's strikes
    std::optional<double> overdubMs;  // B against A one pass on, less where B was heard
    std::string failure;
};

// The loop plays A. Two seconds after A is heard coming round, B is pressed
// on a new track; on the next pass B should follow A by those two seconds.
Trial overdub(const char* mode) {
    Trial trial;
    testsupport::TimedRecorder recorder(testsupport::testSink() + ".monitor");
    if (!recorder.waitUntilRecording()) {
        trial.failure = "the monitor did not record";
        return trial;
    }
    e2e::ProgramRun program(QString(), {"--latency", mode, "--compensation", "on"});
    e2e::XTestKeys keys;
    if (!program.waitForWindow() || !keys.ready()) {
        trial.failure = "no window: " + program.process().readAllStandardError().toStdString();
        return trial;
    }
    QThread::msleep(1000);

    const double pressedA = keys.press("n");
    const std::size_t firstA =
        testsupport::waitForSound(recorder, kPluck, recorder.indexAt(pressedA), 2000);
    if (firstA == kNone) {
        trial.failure = "A was not heard";
        return trial;
    }
    trial.keyToSoundMs.push_back(1000.0 * (recorder.timeOf(firstA) - pressedA));
    program.key({"plus"}); // B goes on a track of its own
    const std::size_t passA = testsupport::waitForSound(
        recorder, kPluck, double(firstA) + (kLoopSeconds - 0.2) * kRate, 6000);
    if (passA == kNone) {
        trial.failure = "A did not come round";
        return trial;
    }
    while (testsupport::monotonicSeconds() < recorder.timeOf(passA) + 2.0) {
        QThread::usleep(200);
    }
    const double pressedB = keys.press("m");
    const double afterA = pressedB - recorder.timeOf(passA);
    const std::size_t firstB =
        testsupport::waitForSound(recorder, kPluck, recorder.indexAt(pressedB), 2000);
    if (firstB == kNone) {
        trial.failure = "B was not heard";
        return trial;
    }
    trial.keyToSoundMs.push_back(1000.0 * (recorder.timeOf(firstB) - pressedB));
    const std::size_t nextA = testsupport::waitForSound(
        recorder, kPluck, double(passA) + (kLoopSeconds - 0.2) * kRate, 6000);
    const std::size_t nextB =
        nextA == kNone
            ? kNone
            : testsupport::waitForSound(recorder, kPluck, double(nextA) + 1.5 * kRate, 3000);
    if (nextB == kNone) {
        trial.failure = "A or B did not come round again";
        return trial;
    }
    // A pass that ran dry on the way lasts longer than the loop, and moves
    // B against A by as much: no overdub error of the program's.
    const std::size_t thenA = testsupport::waitForSound(
        recorder, kPluck, double(nextA) + (kLoopSeconds - 0.2) * kRate, 6000);
    for (const auto& [from, to] : {std::pair{passA, nextA}, std::pair{nextA, thenA}}) {
        if (to == kNone || std::abs(double(to - from) - kLoopSeconds * kRate) > 4.0) {
            trial.failure = "the output ran dry on the way (a pass lasted " +
                            std::to_string(1000.0 * double(to - from) / kRate) + " ms)";
            return trial;
        }
    }
    trial.overdubMs = 1000.0 * (double(nextB - nextA) / kRate - afterA);
    program.quit();
    return trial;
}

// Eight tracks of notes play for a minute; the program says on its way out
// how often the sound dropped out (nothing when it never did).
std::optional<unsigned long> dropouts(const char* mode) {
    e2e::ProgramRun program(QString(), {"--latency", mode});
    if (!program.waitForWindow()) {
        return std::nullopt;
    }
    const QStringList notes{"z", "s", "x", "d", "c", "v", "g", "b", "h", "n", "j", "m"};
    for (int track = 0; track < 8; ++track) {
        if (track > 0) {
            program.key({"plus"});
        }
        program.key(notes.mid(track % 4, 8));
    }
    QThread::sleep(kDropoutSeconds);
    if (program.quit() != 0) {
        return std::nullopt;
    }
    const QString said = QString::fromUtf8(program.process().readAllStandardError());
    const QRegularExpressionMatch match =
        QRegularExpression("the sound dropped out (\\d+) time").match(said);
    return match.hasMatch() ? match.captured(1).toULong() : 0ul;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (testsupport::testSink().empty()) {
        std::fprintf(stderr,
                     "run under scripts/with-display.sh scripts/with-sound.sh --norewinds\n");
        return 1;
    }
    std::printf("The real program through the test server (sink without rewinds):\n");
    for (const char* mode : {"safe", "low"}) {
        std::vector<double> keyToSound, overdubs;
        for (int i = 0; i < kTrials; ++i) {
            const Trial trial = overdub(mode);
            keyToSound.insert(keyToSound.end(), trial.keyToSoundMs.begin(),
                              trial.keyToSoundMs.end());
            if (trial.overdubMs) {
                overdubs.push_back(*trial.overdubMs);
            }
            if (!trial.failure.empty()) {
                std::printf("  %-5s trial %d: %s\n", mode, i + 1, trial.failure.c_str());
            }
        }
        print(mode, "key to sound", keyToSound, 2 * kTrials);
        print(mode, "overdub error", overdubs, kTrials);
        std::printf("  %-5s each overdub  ", mode);
        for (double ms : overdubs) {
            std::printf(" %+.2f", ms);
        }
        std::printf("  (%s)\n", uptime().c_str());
        std::fflush(stdout);
    }
    if (argc > 1 && std::string(argv[1]) == "--overdub-only") {
        return 0;
    }
    for (const char* mode : {"safe", "low"}) {
        const std::optional<unsigned long> count = dropouts(mode);
        if (count) {
            std::printf("  %-5s dropouts      %lu in %d s with eight tracks playing\n", mode,
                        *count, kDropoutSeconds);
        } else {
            std::printf("  %-5s dropouts      the program did not run to its end\n", mode);
        }
        std::fflush(stdout);
    }
    return 0;
}
