// The library file where the world gets in the way: something other than a
// regular file at its path, a file past the size cap, two windows sharing
// into one file, a lock left behind, a disk that fills up during a Share.

#include "app/LibraryFile.h"
#include "tests/app/HostileDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test a temporary folder of its own, removed with the fixture, so no library, lock or
// moved file carries over from one test to the next.
class LibraryHome : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.filePath("brindova2data.plist"); }
    // QDir::System matters here: without it Qt leaves pipes and devices out of the listing, and a
    // pipe that had been moved or replaced would not show.
    QStringList names() const {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_dir;
};

// --- what is found at the path --------------------------------------------

struct SpecialCase {
    const char* name;
    // Puts the special thing at the path and returns whether that worked; false stops the test
    // before anything is loaded.
    std::function<bool(const QString& path)> make;
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes WithParamInterface because LibraryHome is already a testing::Test; TestWithParam would
// bring in that base a second time.
class NotARegularFile : public LibraryHome, public testing::WithParamInterface<SpecialCase> {};

// Reading would block for ever (a pipe) or never end (a device); a folder
// holds nothing to read. None of them is ours to move or replace.
TEST_P(NotARegularFile, IsNeitherReadNorMovedNorReplaced) {
    ASSERT_TRUE(GetParam().make(path()));
    // Taken after the special thing is made, so the comparison at the end covers it too, along
    // with a lock or temporary file that load or share might leave behind.
    const QStringList before = names();
    LibraryFile file(path());
    LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Kept);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::NotAFile);
    EXPECT_TRUE(load.moveError.isEmpty());
    ASSERT_NE(load.library, nullptr);
    EXPECT_EQ(load.library->count(), 0u);
    EXPECT_FALSE(file.mayOverwrite());

    // A refused share still hands back a library with the new entry in front, so the caller, who
    // gave its own library away, loses nothing.
    const LibraryShare share =
        file.share(std::move(load.library), {LibraryEntry("P", "S\nBy A", nullptr)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::NotAFile);
    ASSERT_NE(share.library, nullptr);
    EXPECT_EQ(share.library->project(0), "P");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(file.peek(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    , NotARegularFile,
    testing::Values(SpecialCase{"APipe",
                                [](const QString& path) {
                                    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                                }},
                    SpecialCase{"ALinkToDevZero",
                                [](const QString& path) { return QFile::link("/dev/zero", path); }},
                    SpecialCase{
                        "ALinkToDevUrandom",
                        [](const QString& path) { return QFile::link("/dev/urandom", path); }},
                    SpecialCase{"AFolder", [](const QString& path) { return QDir().mkdir(path); }}),
    [](const testing::TestParamInfo<SpecialCase>& test) { return std::string(test.param.name); });

TEST_F(LibraryHome, AFilePastTheSizeCapIsMovedAsideUnread) {
    {
        QFile big(path());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Growing the file by resize reaches one byte past the cap without writing that much data.
        ASSERT_TRUE(big.resize(qint64(SharedLibrary::kMaxBytes) + 1));
    }
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::MovedAside);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::TooLarge);
    // The same size under the new name shows that the file was renamed whole, not cut to the cap.
    EXPECT_EQ(QFileInfo(load.movedAsidePath).size(), qint64(SharedLibrary::kMaxBytes) + 1);
    EXPECT_TRUE(file.mayOverwrite());
}

// --- two windows, one file ------------------------------------------------

TEST_F(LibraryHome, TwoWindowsSharingInTurnLoseNoEntry) {
    LibraryFile first(path());
    LibraryFile second(path());
    std::unique_ptr<SharedLibrary> shownFirst = first.load().library;
    // Both windows load before either shares, so each starts from an empty library. At i = 1 the
    // second still shows nothing while the file holds P0; its share must pick that entry up to
    // reach a count of 2.
    std::unique_ptr<SharedLibrary> shownSecond = second.load().library;
    for (int i = 0; i < 10; ++i) {
        LibraryFile& file = i % 2 == 0 ? first : second;
        std::unique_ptr<SharedLibrary>& shown = i % 2 == 0 ? shownFirst : shownSecond;
        LibraryShare share = file.share(
            std::move(shown), {LibraryEntry("P" + std::to_string(i), "S\nBy A", nullptr)});
        ASSERT_TRUE(share.written) << i;
        shown = std::move(share.library);
        // What the window shows is what the file holds now.
        ASSERT_EQ(shown->count(), std::size_t(i + 1));
    }
    const std::unique_ptr<SharedLibrary> onDisk = first.peek();
    ASSERT_NE(onDisk, nullptr);
    ASSERT_EQ(onDisk->count(), 10u);
    for (int i = 0; i < 10; ++i) {
        // The newest entry comes first, so P0 ends in row 9 and P9 in row 0, whichever window
        // shared them.
        EXPECT_EQ(onDisk->project(std::size_t(9 - i)), "P" + std::to_string(i));
    }
    EXPECT_FALSE(QFileInfo::exists(first.lockPath()));
}

TEST_F(LibraryHome, ALockLeftByAProgramThatDiedIsTakenOver) {
    // The lock file's first line is its owner's process id: one that cannot
    // be running.
    {
        QFile lock(LibraryFile(path()).lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // QLockFile looks for the owner's process only when the recorded host is this machine, so
        // the real host name has to be in the third line.
        lock.write("999999999\nbrindova\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    LibraryFile file(path());
    // load() returns a temporary, so its library moves into share without std::move.
    const LibraryShare share =
        file.share(file.load().library, {LibraryEntry("P", "S\nBy A", nullptr)});
    EXPECT_TRUE(share.written);
    EXPECT_FALSE(QFileInfo::exists(file.lockPath()));
}

TEST_F(LibraryHome, AShareWaitsForAHeldLockThenKeepsTheEntry) {
    QLockFile other(LibraryFile(path()).lockPath());
    // This lock names the running test process as its owner, so unlike the one in the test above
    // it is not left over from a dead program and has to be respected.
    ASSERT_TRUE(other.tryLock(0));
    LibraryFile file(path());
    LibraryShare share = file.share(file.load().library, {LibraryEntry("P", "S\nBy A", nullptr)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::Locked);
    ASSERT_NE(share.library, nullptr);
    EXPECT_EQ(share.library->project(0), "P");
    EXPECT_FALSE(QFileInfo::exists(path()));

    other.unlock();
    // The library from the refused share goes straight into the next one; no new load is needed
    // once the lock is free.
    share = file.share(std::move(share.library), {LibraryEntry("P", "S\nBy A", nullptr)});
    EXPECT_TRUE(share.written);
}

// --- a full disk ----------------------------------------------------------

TEST_F(LibraryHome, AFullDiskSaysSoAndKeepsTheEntryForTheNextShare) {
    const QString folder = m_dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Declared inside the test, so it is unmounted before the fixture removes the temporary folder
    // around it.
    const testdisk::SmallDisk disk(folder);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    LibraryFile file(folder + "/brindova2data.plist");
    LibraryShare share =
        file.share(file.load().library, {LibraryEntry("small", "S\nBy A", nullptr)});
    ASSERT_TRUE(share.written);
    const QByteArray before = [&] {
        QFile written(file.path());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }();

    // The picture's 131072 bytes are twice the 64 KB disk, so the new file cannot fit however it
    // is encoded, while the first small entry does.
    const std::vector<std::uint8_t> picture(128 * 1024, 0x5a);
    share = file.share(std::move(share.library), {LibraryEntry("big", "B\nBy A", &picture)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::NoSpace);
    EXPECT_EQ(share.library->project(0), "big");
    EXPECT_EQ(share.library->project(1), "small");
    QFile written(file.path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), before);
    // The exact list also shows that neither the lock nor a half-written temporary file stays on
    // the full disk.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{"brindova2data.plist"});
}

} // namespace
