#include "tests/e2e/ProgramRun.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QFile>

#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using testsupport::kRecordRate;

// A performer plays a note, shares the project through the Share button,
// quits, starts again, selects the entry and loads it through the Load
// button: the same note is heard again.
TEST(SharingAProject, ASharedProjectComesBackAfterARestart) {
    ASSERT_FALSE(testsupport::testSink().empty()) << "run under scripts/with-sound.sh";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        e2e::ProgramRun first(home.path());
        ASSERT_TRUE(first.waitForWindow());
        first.key({"v"}); // F, about 349 Hz
        QThread::msleep(200);
        first.key({"alt+s"}); // the Share button's mnemonic
        for (int i = 0; i < 50 && !QFile::exists(home.path() + "/brindova2data.plist"); ++i) {
            QThread::msleep(100);
        }
        EXPECT_EQ(first.quit(), 0);
    }
    ASSERT_TRUE(QFile::exists(home.path() + "/brindova2data.plist"));

    e2e::ProgramRun second(home.path());
    ASSERT_TRUE(second.waitForWindow());
    // Nothing plays before the project is loaded.
    testsupport::Recorder recorder;
    ASSERT_TRUE(recorder.running());
    QThread::msleep(1500);
    second.key({"alt+p", "Home", "space", "alt+l"}); // the table, its first row, Load
    QThread::msleep(5000);
    const std::vector<float> recorded = recorder.stop();

    const std::size_t heard = testsupport::onset(recorded, 0.02);
    ASSERT_LT(heard, recorded.size()) << "the loaded note was not heard";
    EXPECT_GT(heard, std::size_t(1.2 * kRecordRate)) << "sound before Load";
    const double f = 8.1757989156 * std::pow(2.0, 65.0 / 12.0);
    EXPECT_NEAR(testsupport::cents(
                    testsupport::dominantFrequency(recorded, heard, heard + 8192, kRecordRate), f),
                0.0, 2.0);
    EXPECT_EQ(second.quit(), 0);
}

} // namespace
