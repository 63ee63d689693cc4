// The real program's count of dropouts, set against what the sink's monitor
// recorded while it played: a dropout is a hole in the sound, a run of
// digital silence, and the program says on its way out how many there were.

#include "tests/e2e/ProgramRun.h"
#include "tests/support/CaseName.h"
#include "tests/support/Recorder.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

using testsupport::kRecordRate;

// Shorter runs of silence are no hole a listener notices; dense plucks never
// decay to exact zeros.
constexpr std::size_t kHoleFrames = std::size_t(0.002 * kRecordRate);

// Runs of exact zeros of kHoleFrames or more in samples [0, end), counted
// from the first sound on.
std::size_t holes(const std::vector<float>& samples, std::size_t end) {
    std::size_t i = 0;
    while (i < end && samples[i] == 0.0f) {
        ++i;
    }
    std::size_t found = 0;
    std::size_t run = 0;
    for (; i < end; ++i) {
        if (samples[i] == 0.0f) {
            ++run;
            continue;
        }
        found += run >= kHoleFrames ? 1 : 0;
        run = 0;
    }
    return found;
}

unsigned long saidDropouts(const QString& said) {
    const QRegularExpressionMatch match =
        QRegularExpression("the sound dropped out (\\d+) times?").match(said);
    return match.hasMatch() ? match.captured(1).toULong() : 0ul;
}

struct StarveCase {
    const char* name;
    int stops;  // times the program is held still
    int stopMs; // for so long each time, far beyond what the server holds
};

const StarveCase kStarveCases[] = {
    {"a quiet run", 0, 0},
    {"held still twice", 2, 300},
};

class DropoutsAgainstTheRecording : public ::testing::TestWithParam<StarveCase> {};

// Four dense tracks play; the program is stopped now and then as an
// overloaded machine would hold it, or not at all. What it says when it
// quits is the number of holes in the recording.
TEST_P(DropoutsAgainstTheRecording, TheCountAtQuitIsTheHolesRecorded) {
    const StarveCase& c = GetParam();
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();

    const QStringList notes{"z", "s", "x", "d", "c", "v", "g", "b", "h", "n", "j", "m"};
    for (int track = 0; track < 4; ++track) {
        if (track > 0) {
            program.key({"plus"});
        }
        program.key(notes.mid(track, 8));
    }
    QThread::msleep(2000);
    const auto pid = pid_t(program.process().processId());
    for (int stop = 0; stop < c.stops; ++stop) {
        ::kill(pid, SIGSTOP);
        QThread::msleep(c.stopMs);
        ::kill(pid, SIGCONT);
        QThread::msleep(1500);
    }
    QThread::msleep(3000);
    // Only what was recorded while the program played: its stream's end
    // leaves the sink silent.
    const std::size_t played = recorder.samples().size();
    ASSERT_EQ(program.quit(), 0);
    const std::vector<float> recorded = recorder.stop();
    ASSERT_GE(recorded.size(), played);
    ASSERT_GT(played, std::size_t(5 * kRecordRate));

    const std::size_t heard = holes(recorded, played);
    const QString said = QString::fromUtf8(program.process().readAllStandardError());
    EXPECT_EQ(saidDropouts(said), heard) << said.toStdString();
    if (c.stops == 0) {
        EXPECT_EQ(heard, 0u) << "a hole in a quiet run";
    } else {
        EXPECT_GT(heard, 0u) << "holding the program still left no hole";
    }
}

INSTANTIATE_TEST_SUITE_P(Program, DropoutsAgainstTheRecording, ::testing::ValuesIn(kStarveCases),
                         testsupport::CaseName());

} // namespace
