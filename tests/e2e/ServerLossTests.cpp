#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

using testsupport::kRecordRate;

constexpr std::size_t kLoopFrames = 176400;

// CPU seconds the program's own threads have used so far. Mesa's
// rasterizer threads (llvmpipe-N) draw the window whatever the sound does,
// and their share swings by more than a spinning thread would add.
double cpuSeconds(qint64 pid) {
    double ticks = 0.0;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        QFile stat(tasks.filePath(task + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly) ||
            comm.readAll().startsWith("llvmpipe")) {
            continue;
        }
        const QString text = QString::fromLatin1(stat.readAll());
        // Fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

bool soundServer(const char* what) {
    QProcess script;
    script.start(BRINDOVA_SOURCE_DIR "/scripts/with-sound.sh", {what});
    return script.waitForFinished(20000) && script.exitCode() == 0;
}

// The sound server dies while a note loops (a PulseAudio restart, a crashed
// PipeWire) and comes back 3 s later: the program says so once, does not
// spin meanwhile, reconnects by itself, and the note plays again on its loop.
TEST(LosingTheSoundServer, TheProgramReconnectsAndTheLoopGoesOn) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    const qint64 pid = program.process().processId();

    std::vector<float> before;
    {
        testsupport::Recorder recorder;
        ASSERT_TRUE(recorder.running());
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(300);
        program.key({"n"});
        std::size_t heard = 0;
        while ((heard = testsupport::onset(before = recorder.samples(), 0.02)) >= before.size() &&
               clock.elapsed() < 5000) {
            QThread::msleep(50);
        }
        ASSERT_LT(heard, before.size()) << "the note was not heard before the server went";
        // The server goes half a second before the note comes round again,
        // so that it is due soon after the stream is back.
        const double heardAtMs = 1000.0 * double(heard) / kRecordRate;
        const double playingFrom = cpuSeconds(pid);
        QElapsedTimer playing;
        playing.start();
        QThread::msleep(ulong(std::max(0.0, heardAtMs + 3500.0 - double(clock.elapsed()))));
        const double playingCpu =
            (cpuSeconds(pid) - playingFrom) / (double(playing.elapsed()) / 1000.0);

        ASSERT_TRUE(soundServer("--stop-server"));
        const double goneFrom = cpuSeconds(pid);
        QElapsedTimer gone;
        gone.start();
        QThread::msleep(3000);
        const double goneCpu = (cpuSeconds(pid) - goneFrom) / (double(gone.elapsed()) / 1000.0);
        std::printf(
            "program CPU outside Mesa: %.2f cores while playing, %.2f while the server was gone\n",
            playingCpu, goneCpu);
        // A stream spinning on the dead connection costs a whole core.
        EXPECT_LT(goneCpu, playingCpu + 0.3);
        ASSERT_EQ(program.process().state(), QProcess::Running);
    }

    ASSERT_TRUE(soundServer("--start-server"));
    QElapsedTimer back;
    back.start();
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QString err;
    while (!err.contains("Sound output is back") && back.elapsed() < 5000) {
        program.process().waitForReadyRead(50);
        err += QString::fromLocal8Bit(program.process().readAllStandardError());
    }
    const qint64 reconnectMs = back.elapsed();
    std::printf("reconnected %lld ms after the server was back\n", qint64(reconnectMs));
    EXPECT_TRUE(err.contains("Sound output is back")) << err.toStdString();
    QThread::msleep(9500 - ulong(back.elapsed()));
    const std::vector<float> after = recorder.stop();

    // The string the server's loss cut off rings on for a moment when the
    // stream is back; the note itself is the strike that comes again one
    // loop later.
    std::size_t again = after.size();
    std::size_t next = after.size();
    for (std::size_t at = 441; at < std::min(after.size(), std::size_t(5.0 * kRecordRate));
         at += 441) {
        const bool rising = testsupport::rms(after, at, at + 441) >= 0.02 &&
                            testsupport::rms(after, at - 441, at) < 0.02;
        if (!rising) {
            continue;
        }
        const std::size_t later = testsupport::onset(after, 0.02, at + kLoopFrames - 4410);
        if (later < after.size() && std::abs(double(later) - double(at + kLoopFrames)) < 2048.0) {
            again = at;
            next = later;
            break;
        }
    }
    ASSERT_LT(again, after.size())
        << "within 5 s of the server's return no note came that came again a loop later";
    std::printf("the note was heard again %.2f s after the server was back, and %.2f s later\n",
                double(again) / kRecordRate, double(next - again) / kRecordRate);
    EXPECT_NEAR(testsupport::dominantFrequency(after, again, again + 8192, kRecordRate), 440.0,
                0.02 * 440.0);
    EXPECT_NEAR(testsupport::dominantFrequency(after, next, next + 8192, kRecordRate), 440.0,
                0.02 * 440.0);

    EXPECT_EQ(program.quit(), 0);
    err += QString::fromLocal8Bit(program.process().readAllStandardError());
    EXPECT_TRUE(err.contains("Sound output lost: ")) << err.toStdString();
    EXPECT_LE(err.trimmed().split('\n').size(), 6) << err.toStdString();
}

} // namespace
