#include "library/SharedLibrary.h"
#include "model/NoteFrequency.h"
#include "tests/app/HostileDisk.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/library/Plistlib.h"
#include "tests/support/Pitch.h"
#include "tests/support/Recorder.h"

#include <QFile>
#include <QSet>

#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <functional>

#include <sys/stat.h>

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
    const double f = noteFrequency(65);
    EXPECT_NEAR(testsupport::cents(
                    testsupport::dominantFrequency(recorded, heard, heard + 8192, kRecordRate), f),
                0.0, 2.0);
    EXPECT_EQ(second.quit(), 0);
}

// What stands at the library's path cannot be read without hanging (a pipe)
// or without end (a device): the window still comes up and says why.
struct SpecialPathCase {
    const char* name;
    std::function<bool(const QString& path)> make;
};

void PrintTo(const SpecialPathCase& c, std::ostream* os) {
    *os << c.name;
}

class ALibraryPathThatIsNoFile : public testing::TestWithParam<SpecialPathCase> {};

TEST_P(ALibraryPathThatIsNoFile, LetsTheWindowComeUpAndSaysWhy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.path() + "/brindova2data.plist";
    ASSERT_TRUE(GetParam().make(path));
    e2e::ProgramRun program(home.path());
    ASSERT_TRUE(program.waitForWindow());
    EXPECT_EQ(program.quit(), 0);
    EXPECT_TRUE(QString::fromUtf8(program.process().readAllStandardError())
                    .contains("The library could not be read (it is not a regular file); shares "
                              "will not be saved."));
}

INSTANTIATE_TEST_SUITE_P(
    , ALibraryPathThatIsNoFile,
    testing::Values(SpecialPathCase{"APipe",
                                    [](const QString& path) {
                                        return ::mkfifo(QFile::encodeName(path).constData(),
                                                        0600) == 0;
                                    }},
                    SpecialPathCase{
                        "ALinkToDevZero",
                        [](const QString& path) { return QFile::link("/dev/zero", path); }}),
    [](const testing::TestParamInfo<SpecialPathCase>& test) {
        return std::string(test.param.name);
    });

std::unique_ptr<SharedLibrary> libraryIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    return SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
}

// Two programs on one home folder share in turn, a second apart: every
// share of both is in the file, newest first.
TEST(TwoWindowsOnOneHome, KeepEveryShareOfBoth) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.path() + "/brindova2data.plist";
    e2e::ProgramRun first(home.path());
    ASSERT_TRUE(first.waitForWindow());
    e2e::ProgramRun second(home.path());
    ASSERT_TRUE(second.waitForWindow());
    // Two projects told apart by their track count.
    e2e::run("xdotool", {"windowfocus", "--sync", first.windowId()});
    QThread::msleep(200);
    first.key({"n"});

    for (int share = 0; share < 10; ++share) {
        e2e::ProgramRun& program = share % 2 == 0 ? first : second;
        e2e::run("xdotool", {"windowfocus", "--sync", program.windowId()});
        QThread::msleep(100);
        program.key({"alt+s"});
        for (int i = 0; i < 50; ++i) {
            const auto library = libraryIn(path);
            if (library != nullptr && library->count() == std::size_t(share + 1)) {
                break;
            }
            QThread::msleep(100);
        }
        QThread::msleep(900);
    }
    for (e2e::ProgramRun* program : {&first, &second}) {
        e2e::run("xdotool", {"windowfocus", "--sync", program->windowId()});
        QThread::msleep(100);
        EXPECT_EQ(program->quit(), 0);
        // Each program said so for each of its own shares.
        EXPECT_EQ(QString::fromUtf8(program->process().readAllStandardError())
                      .count("Shared the untitled project."),
                  5);
    }

    const auto library = libraryIn(path);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->count(), 10u);
    QSet<QString> projects;
    for (std::size_t row = 0; row < 10; ++row) {
        projects.insert(QString::fromStdString(library->project(row).value_or("")));
        // Newest first: row 0 is the second program's last share.
        EXPECT_EQ(library->project(row), library->project(row % 2)) << row;
    }
    EXPECT_EQ(projects.size(), 2);
    EXPECT_NE(plistlib::valuesOf(path.toStdString()).rfind("refused", 0), 0u);
}

// The real program with its home on a full disk: a library that fits the
// write buffer whole fails only as it is committed, and a Share must say so,
// keep the file as it was and leave nothing for the next start to move aside.
TEST(SharingOntoAFullDisk, SaysSoAndKeepsTheLibraryAsItWas) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const testdisk::SmallDisk disk(home.path());
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const QString path = home.path() + "/brindova2data.plist";
    QByteArray before;
    {
        e2e::ProgramRun program(home.path());
        ASSERT_TRUE(program.waitForWindow());
        program.key({"alt+s"});
        for (int i = 0; i < 50 && !QFile::exists(path); ++i) {
            QThread::msleep(100);
        }
        QThread::msleep(300);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = file.readAll();
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(testdisk::fill(home.path() + "/filler", 4096)); // room for the lock alone
        program.key({"n", "alt+s"});
        QThread::msleep(1000);
        EXPECT_EQ(program.quit(), 0);
        const QString said = QString::fromUtf8(program.process().readAllStandardError());
        EXPECT_EQ(said.count("Shared the untitled project."), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("The untitled project could not be saved (the disk is full); "
                                  "it is kept here and will be written with the next Share."))
            << said.toStdString();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    e2e::ProgramRun again(home.path());
    ASSERT_TRUE(again.waitForWindow());
    EXPECT_EQ(again.quit(), 0);
    const QString said = QString::fromUtf8(again.process().readAllStandardError());
    EXPECT_FALSE(said.contains("could not be read")) << said.toStdString();
    const auto library = libraryIn(path);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->count(), 1u);
}

} // namespace
