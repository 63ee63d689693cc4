// The performer's files where the disk or the file system says no: a full
// disk at every size of file, a library or project file that would grow past
// what its reader takes, a file the program may not read, and the one reader
// both files go through.

#include "app/FileName.h"
#include "app/LibraryFile.h"
#include "app/ProjectFile.h"
#include "tests/app/HostileDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// --- a full disk ----------------------------------------------------------

// Which file is written, and how large the new one would be.
enum class Writer { LibraryShare, ProjectSave };

struct FullDiskCase {
    const char* name;
    Writer writer;
    std::size_t bytes;
    std::size_t spare = 0; // left free: a Share's lock takes a page of its own
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class AFullDisk : public testing::TestWithParam<FullDiskCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

// Whether the whole file fits the write buffer (and fails only as it is
// committed) or not, nothing is claimed and the old file stays byte for byte.
TEST_P(AFullDisk, KeepsTheOldFileAndSaysTheDiskIsFull) {
    const QString folder = m_dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(folder));
    const testdisk::SmallDisk disk(folder);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const FullDiskCase& c = GetParam();
    const std::string project(c.bytes, 'p');
    const QString path =
        folder + (c.writer == Writer::LibraryShare ? QStringLiteral("/brindova2data.plist")
                                                   : QStringLiteral("/song.brindova"));
    LibraryFile library(path);
    std::unique_ptr<SharedLibrary> shown;
    if (c.writer == Writer::LibraryShare) {
        LibraryShare first =
            library.share(library.load().library, {LibraryEntry("old", "O", nullptr)});
        ASSERT_TRUE(first.written);
        shown = std::move(first.library);
    } else {
        ASSERT_TRUE(projectfile::write(path, LibraryEntry("old", "O", nullptr), nullptr));
    }
    const QByteArray before = bytesOf(path);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(testdisk::fill(folder + "/filler", c.spare));

    if (c.writer == Writer::LibraryShare) {
        const LibraryShare share =
            library.share(std::move(shown), {LibraryEntry(project, "New\nBy A", nullptr)});
        EXPECT_FALSE(share.written);
        EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::NoSpace);
        ASSERT_NE(share.library, nullptr);
        EXPECT_EQ(share.library->project(0), project); // kept for the next Share
        EXPECT_EQ(share.library->project(1), "old");
    } else {
        QString why;
        EXPECT_FALSE(projectfile::write(path, LibraryEntry(project, "New\nBy A", nullptr), &why));
        EXPECT_EQ(why, "the disk is full");
    }
    EXPECT_EQ(bytesOf(path), before);
    QStringList expected{QFileInfo(path).fileName(), "filler"};
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), expected);
}

INSTANTIATE_TEST_SUITE_P(
    , AFullDisk,
    testing::Values(FullDiskCase{"AShareOf100Bytes", Writer::LibraryShare, 100, 4096},
                    FullDiskCase{"AShareOf15KB", Writer::LibraryShare, 15000, 4096},
                    FullDiskCase{"AShareOf100KB", Writer::LibraryShare, 100000, 4096},
                    FullDiskCase{"AShareOf1MB", Writer::LibraryShare, 1000000, 4096},
                    FullDiskCase{"AShareWithNoRoomForItsLock", Writer::LibraryShare, 100},
                    FullDiskCase{"ASaveOf100Bytes", Writer::ProjectSave, 100},
                    FullDiskCase{"ASaveOf430Bytes", Writer::ProjectSave, 430},
                    FullDiskCase{"ASaveOf15KB", Writer::ProjectSave, 15000},
                    FullDiskCase{"ASaveOf100KB", Writer::ProjectSave, 100000},
                    FullDiskCase{"ASaveOf1MB", Writer::ProjectSave, 1000000}),
    [](const testing::TestParamInfo<FullDiskCase>& test) { return std::string(test.param.name); });

// --- past what the reader takes ---------------------------------------------

class FileHome : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// The next launch would refuse the file and move every entry aside with it.
TEST_F(FileHome, AShareThatWouldPassTheReadersCapWritesNothing) {
    LibraryFile file(path("brindova2data.plist"));
    // One entry just under the cap, with room for the small one after it.
    const std::size_t large = SharedLibrary::kMaxBytes - (1u << 20);
    LibraryShare first = file.share(file.load().library,
                                    {LibraryEntry(std::string(large, 'a'), "Big\nBy A", nullptr)});
    ASSERT_TRUE(first.written);
    LibraryShare small =
        file.share(std::move(first.library), {LibraryEntry("s", "Small\nBy A", nullptr)});
    ASSERT_TRUE(small.written);
    const QByteArray before = bytesOf(file.path());

    const LibraryShare share = file.share(
        std::move(small.library), {LibraryEntry(std::string(2u << 20, 'b'), "Two\nBy A", nullptr)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::WouldBeTooLarge);
    ASSERT_NE(share.library, nullptr);
    EXPECT_EQ(share.library->info(0), "Two\nBy A"); // still shown
    EXPECT_EQ(share.library->count(), 3u);
    EXPECT_TRUE(bytesOf(file.path()) == before) << "the file changed";
    ASSERT_NE(file.peek(), nullptr);
}

TEST_F(FileHome, AProjectFileThatWouldPassItsReadersCapIsNotWritten) {
    QString why;
    ASSERT_TRUE(projectfile::write(path("song.brindova"), LibraryEntry("old", "O", nullptr), &why));
    const QByteArray before = bytesOf(path("song.brindova"));
    const LibraryEntry huge(std::string(plistshape::kMaxBytes, 'p'), "Huge\nBy A", nullptr);
    EXPECT_FALSE(projectfile::write(path("song.brindova"), huge, &why));
    EXPECT_EQ(why, "the file would be larger than 64 MB, more than can be opened again");
    EXPECT_TRUE(bytesOf(path("song.brindova")) == before) << "the file changed";
    EXPECT_FALSE(projectfile::write(path("new.brindova"), huge, &why));
    EXPECT_FALSE(QFileInfo::exists(path("new.brindova")));
}

// A name that is not UTF-8 is never written under the name Qt would make of it.
TEST_F(FileHome, AProjectFileWhoseNameIsNotUtf8IsRefusedNotRenamed) {
    const QString name =
        filename::fromBytes(QFile::encodeName(path("x")).chopped(1) + "\xff\xfe.brindova");
    QString why;
    EXPECT_FALSE(projectfile::write(name, LibraryEntry("old", "O", nullptr), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QDir(path("")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << "something was written";
}

// --- a file the program may not read ---------------------------------------

// Nothing is wrong with it but its mode: whoever may read it still can, so it
// stays where it is and is never replaced.
TEST_F(FileHome, ALibraryThisUserMayNotReadIsKeptInPlaceAndNotReplaced) {
    const QString library = path("brindova2data.plist");
    {
        LibraryFile first(library);
        ASSERT_TRUE(
            first.share(first.load().library, {LibraryEntry("P", "S\nBy A", nullptr)}).written);
    }
    const QByteArray before = bytesOf(library);
    ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), 0), 0);
    const QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);

    const testdisk::ModeBitsApply modeBits;
    LibraryFile file(library);
    LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Kept);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::NotPermitted);
    EXPECT_EQ(load.problem.systemError, "Permission denied");
    EXPECT_TRUE(load.movedAsidePath.isEmpty());
    EXPECT_FALSE(file.mayOverwrite());

    const LibraryShare share =
        file.share(std::move(load.library), {LibraryEntry("Q", "T\nBy A", nullptr)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::NotPermitted);
    ASSERT_NE(share.library, nullptr);
    EXPECT_EQ(share.library->project(0), "Q");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), names);
    ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), 0600), 0);
    EXPECT_EQ(bytesOf(library), before);
}

// --- one reader for both files ---------------------------------------------

struct HostilePath {
    const char* name;
    std::function<bool(const QString& path)> make;
    const char* reason;
};

void PrintTo(const HostilePath& c, std::ostream* os) {
    *os << c.name;
}

class AProjectFilePath : public FileHome, public testing::WithParamInterface<HostilePath> {};

// The project file goes through the library's reader: the same refusals, in
// the same words, and nothing that blocks or reads for ever.
TEST_P(AProjectFilePath, IsRefusedAsTheLibraryReaderRefusesIt) {
    const QString at = path("song.brindova");
    ASSERT_TRUE(GetParam().make(at));
    QElapsedTimer clock;
    clock.start();
    QString why;
    EXPECT_FALSE(projectfile::read(at, &why));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(why, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    , AProjectFilePath,
    testing::Values(HostilePath{"APipe",
                                [](const QString& at) {
                                    return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0;
                                },
                                "it is not a regular file"},
                    HostilePath{"ALinkToDevZero",
                                [](const QString& at) { return QFile::link("/dev/zero", at); },
                                "it is not a regular file"},
                    HostilePath{"AFolder", [](const QString& at) { return QDir().mkdir(at); },
                                "it is not a regular file"},
                    HostilePath{"NothingThere", [](const QString&) { return true; },
                                "there is no such file"},
                    HostilePath{"AFilePastTheCap",
                                [](const QString& at) {
                                    QFile big(at);
                                    return big.open(QIODevice::WriteOnly) &&
                                           big.resize(qint64(plistshape::kMaxBytes) + 1);
                                },
                                "it is larger than any project"}),
    [](const testing::TestParamInfo<HostilePath>& test) { return std::string(test.param.name); });

TEST_F(FileHome, AProjectFileThisUserMayNotReadSaysSo) {
    const QString at = path("song.brindova");
    ASSERT_TRUE(projectfile::write(at, LibraryEntry("P", "S\nBy A", nullptr), nullptr));
    ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0), 0);
    const testdisk::ModeBitsApply modeBits;
    QString why;
    EXPECT_FALSE(projectfile::read(at, &why));
    EXPECT_EQ(why, "Permission denied");
}

} // namespace
