#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/Screen.h"
#include "tests/support/Recorder.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

bool isMeterGreen(QRgb p) {
    return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 40;
}

// The columns of `rows` (screen rows) where a meter's green stands.
std::set<int> greenColumns(const QImage& image, const QRect& area) {
    std::set<int> columns;
    const QRect r = area.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (isMeterGreen(image.pixel(x, y))) {
                columns.insert(x);
                break;
            }
        }
    }
    return columns;
}

struct Meters {
    std::set<int> bar;    // the track's meter, in the top bar's rows
    std::set<int> output; // the output's, below every bar
};

// What the meters show now: with one track the output's meter alone
// reaches below the first bar.
Meters meters(e2e::ProgramRun& program) {
    const QRect window = program.geometry();
    const QImage image = e2e::grabScreen();
    const QRect view(window.left(), window.top(), window.width() - 290, window.height() - 30);
    Meters m;
    m.output = greenColumns(image, QRect(view.left(), view.top() + 200, view.width(), 200));
    for (int column : greenColumns(image, QRect(view.left(), view.top(), view.width(), 100))) {
        if (m.output.count(column) == 0) {
            m.bar.insert(column);
        }
    }
    return m;
}

// A performer strikes a drum: the track's meter at its bar's right end and
// the output's down the view's right edge rise while it sounds, and both
// are gone once it has died away, before the loop brings it back.
TEST(TheMeters, RiseWhileANoteSoundsAndFallAfter) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    testsupport::Recorder recorder; // keeps the sink awake, as a listener would
    ASSERT_TRUE(recorder.running());
    program.key({"Right"}); // the drum kit
    QThread::msleep(1000);
    const Meters before = meters(program);
    EXPECT_TRUE(before.bar.empty()) << "a meter before anything was played";
    EXPECT_TRUE(before.output.empty()) << "an output meter before anything was played";

    program.key({"n"});
    QElapsedTimer clock;
    clock.start();
    Meters sounding;
    while (clock.elapsed() < 700) {
        const Meters now = meters(program);
        sounding.bar.insert(now.bar.begin(), now.bar.end());
        sounding.output.insert(now.output.begin(), now.output.end());
        QThread::msleep(40);
    }
    EXPECT_GE(sounding.bar.size(), 4u) << "the track's meter did not rise";
    EXPECT_GE(sounding.output.size(), 4u) << "the output's meter did not rise";
    if (!sounding.bar.empty() && !sounding.output.empty()) {
        EXPECT_LT(*sounding.bar.rbegin(), *sounding.output.begin())
            << "the track's meter stands left of the output's";
    }

    // Hold and fall take under 2.5 s; the loop comes round again after 4.
    QThread::msleep(static_cast<unsigned long>(std::max(0, 2500 - int(clock.elapsed()))));
    Meters after = meters(program);
    while (clock.elapsed() < 3800 && !(after.bar.empty() && after.output.empty())) {
        QThread::msleep(50);
        after = meters(program);
    }
    EXPECT_TRUE(after.bar.empty()) << "the track's meter did not fall";
    EXPECT_TRUE(after.output.empty()) << "the output's meter did not fall";
    recorder.stop();
    EXPECT_EQ(program.quit(), 0);
}

// Space says "Paused" in the status line, and Space again brings back what
// the output was doing; every sentence also goes to standard error.
TEST(ThePause, IsSaidAndTheOutputsSentenceComesBackOnResume) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    QThread::msleep(500);
    program.key({"space"});
    QThread::msleep(300);
    program.key({"space"});
    QThread::msleep(300);
    ASSERT_EQ(program.quit(), 0);
    const QStringList said =
        QString::fromUtf8(program.process().readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    const qsizetype playing = said.indexOf(QRegularExpression("^Playing through .+"));
    ASSERT_GE(playing, 0) << said.join('\n').toStdString();
    const qsizetype paused = said.indexOf("Paused", playing);
    ASSERT_GT(paused, playing) << said.join('\n').toStdString();
    ASSERT_LT(paused + 1, said.size()) << "nothing said on resume";
    EXPECT_EQ(said[paused + 1], said[playing]);
}

} // namespace
