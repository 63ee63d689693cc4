// The library file on disk, in a temporary folder: first launch, shares
// across restarts, both property-list formats, files that cannot be read,
// and writes that fail. The written file is read back with libplist itself.

#include "app/LibraryFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "tests/library/PlistInspection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

using plistinspection::keysOf;
using plistinspection::Plist;
using plistinspection::xmlOf;

// Uses ADD_FAILURE because gtest's ASSERT macros need a function that returns void. The caller
// goes on with empty bytes, and the test is marked as failed.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// A failed ASSERT here leaves this helper but not the test that called it. Truncate keeps the tail
// of a longer old file from surviving behind shorter new bytes.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Passes the size along with the pointer, since a binary property list contains zero bytes. The
// view borrows from bytes and must not outlive this call.
Plist parsed(const QByteArray& bytes) {
    return plistinspection::parsed(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The file as libplist reads it, not through the code under test.
Plist fileList(const QString& path) {
    // A file that does not parse is recorded as a failure but still returned as null, so callers
    // check for null before they touch the tree.
    Plist root = parsed(contents(path));
    EXPECT_NE(root, nullptr) << "not a property list: " << path.toStdString();
    if (root != nullptr) {
        EXPECT_EQ(plist_get_node_type(root.get()), PLIST_ARRAY);
    }
    return root;
}

// Answers "(none)" for a missing key or a value of another type, so a wrong file gives a readable
// mismatch. The text pointer belongs to the tree; the returned string is a copy and may outlive
// it.
std::string stringAt(plist_t list, std::uint32_t row, const char* key) {
    plist_t value = plist_dict_get_item(plist_array_get_item(list, row), key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
        return "(none)";
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    return std::string(text, length);
}

QByteArray binaryOf(const QByteArray& xml) {
    return QByteArray::fromStdString(plistinspection::binaryOf(xml.toStdString()));
}

// Newest entry first, as in a saved file. B has a picture, the four bytes 'I', 'I', 42, 0, and A
// has none, so reading is tested both with and without the image key.
const QByteArray kTwoEntries =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><array>"
    "<dict><key>project</key><string>B</string><key>info</key><string>Second\nBy Bo</string>"
    "<key>image</key><data>SUkqAA==</data></dict>"
    "<dict><key>project</key><string>A</string><key>info</key><string>First\nBy Ann</string>"
    "</dict></array></plist>\n";

class LibraryFolder : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name = QStringLiteral("brindova2data.plist")) const {
        return m_dir.filePath(name);
    }
    // Sorted by name and including hidden files, so a leftover temporary file shows up even if its
    // name starts with a dot.
    QStringList names() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir m_dir;
};

} // namespace

// --- launches and shares --------------------------------------------------

using LibraryFileSharing = LibraryFolder;

TEST_F(LibraryFileSharing, FirstLaunchStartsEmptyAndTheFirstShareCreatesTheFile) {
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Missing);
    ASSERT_NE(load.library, nullptr);
    EXPECT_EQ(load.library->count(), 0u);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::None);
    // Loading must not create the file; until something is saved, the folder stays as it was.
    EXPECT_FALSE(QFileInfo::exists(path()));

    // load is const, but that fixes just the pointer inside it; the library it points to can still
    // be changed.
    load.library->insertFront("22 serialization::archive 18", "Song\nBy Ann", nullptr);
    LibraryProblem why;
    ASSERT_TRUE(file.save(*load.library, &why)) << why.systemError.toStdString();

    const Plist written = fileList(path());
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(plist_array_get_size(written.get()), 1u);
    EXPECT_EQ(stringAt(written.get(), 0, "project"), "22 serialization::archive 18");
    EXPECT_EQ(stringAt(written.get(), 0, "info"), "Song\nBy Ann");
    // A new file is written in the XML format; the reading tests below cover the binary one as
    // well.
    EXPECT_TRUE(contents(path()).startsWith("<?xml"));
    EXPECT_THAT(names(), testing::ElementsAre("brindova2data.plist")); // no temporary left
}

TEST_F(LibraryFileSharing, KeepsTheNewestShareFirstInMemoryOnDiskAndAfterARestart) {
    {
        // The inner scope ends this LibraryFile before the second one is made, so what the second
        // shows can come only from the disk.
        LibraryFile file(path());
        const LibraryLoad load = file.load();
        load.library->insertFront("project A", "A\nBy Ann", nullptr);
        ASSERT_TRUE(file.save(*load.library));
        load.library->insertFront("project B", "B\nBy Bo", nullptr);
        ASSERT_TRUE(file.save(*load.library));
        EXPECT_EQ(load.library->project(0), "project B");
        EXPECT_EQ(load.library->project(1), "project A");

        const Plist written = fileList(path());
        ASSERT_NE(written, nullptr);
        ASSERT_EQ(plist_array_get_size(written.get()), 2u);
        EXPECT_EQ(stringAt(written.get(), 0, "project"), "project B");
        EXPECT_EQ(stringAt(written.get(), 1, "project"), "project A");
    }
    LibraryFile restarted(path());
    const LibraryLoad load = restarted.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    ASSERT_EQ(load.library->count(), 2u);
    EXPECT_EQ(load.library->project(0), "project B");
    EXPECT_EQ(load.library->info(0), "B\nBy Bo");
    EXPECT_EQ(load.library->project(1), "project A");
}

// A null picture must leave the image key out altogether, not store empty data. The info text with
// nothing before the line break or after "By " has to be kept as it is, without trimming.
TEST_F(LibraryFileSharing, StoresExactlyProjectAndInfoWithoutAPicture) {
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    load.library->insertFront("P", "\nBy ", nullptr);
    ASSERT_TRUE(file.save(*load.library));

    const Plist written = fileList(path());
    ASSERT_NE(written, nullptr);
    EXPECT_THAT(keysOf(plist_array_get_item(written.get(), 0)),
                testing::UnorderedElementsAre("project", "info"));
    EXPECT_EQ(stringAt(written.get(), 0, "info"), "\nBy ");
}

TEST_F(LibraryFileSharing, StoresThePictureAsDataWithTheSameBytes) {
    Bytes tiff = {'I', 'I', 42, 0};
    for (int i = 0; i < 20000; ++i) {
        // Multiplying by 31 alone would repeat every 256 bytes. Adding i / 256 shifts each block
        // by one: i = 0 gives 0, while i = 256 gives 7937, which is 1 as a byte. A lost or swapped
        // block therefore shows.
        tiff.push_back(static_cast<std::uint8_t>(i * 31 + i / 256));
    }
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    load.library->insertFront("P", "Song\nBy Ann", &tiff);
    ASSERT_TRUE(file.save(*load.library));

    const Plist written = fileList(path());
    ASSERT_NE(written, nullptr);
    plist_t entry = plist_array_get_item(written.get(), 0);
    EXPECT_THAT(keysOf(entry), testing::UnorderedElementsAre("project", "info", "image"));
    plist_t image = plist_dict_get_item(entry, "image");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(plist_get_node_type(image), PLIST_DATA);
    std::uint64_t length = 0;
    // The data pointer belongs to the tree in written, which has to stay alive until the bytes are
    // copied for the comparison.
    const char* data = plist_get_data_ptr(image, &length);
    EXPECT_EQ(Bytes(data, data + length), tiff);

    // A fresh LibraryFile reads the picture from disk, so the project's own reader is checked as
    // well as libplist.
    EXPECT_EQ(LibraryFile(path()).load().library->image(0), tiff);
}

// --- files as found -------------------------------------------------------

struct FoundCase {
    const char* name;
    // A function instead of ready bytes, so the conversion to binary runs inside the test and not
    // while the tests are being registered.
    std::function<QByteArray()> bytes;
};

void PrintTo(const FoundCase& c, std::ostream* os) {
    *os << c.name;
}

class FoundLibraryFile : public LibraryFolder, public testing::WithParamInterface<FoundCase> {};

// Runs the same two entries through both formats and expects the same library from each.
TEST_P(FoundLibraryFile, IsReadEntryForEntry) {
    write(path(), GetParam().bytes());
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::None);
    ASSERT_EQ(load.library->count(), 2u);
    EXPECT_EQ(load.library->project(0), "B");
    EXPECT_EQ(load.library->info(0), "Second\nBy Bo");
    EXPECT_EQ(load.library->image(0), (Bytes{'I', 'I', 42, 0}));
    EXPECT_EQ(load.library->project(1), "A");
    // No value, as opposed to an empty picture: the reader has to keep "no image key" apart from
    // "image with no bytes".
    EXPECT_EQ(load.library->image(1), std::nullopt);
    EXPECT_TRUE(file.mayOverwrite());
}

// The empty first argument leaves the prefix off, and the lambda supplies the last part of the
// name, as in FoundLibraryFile.IsReadEntryForEntry/Xml.
INSTANTIATE_TEST_SUITE_P(, FoundLibraryFile,
                         testing::Values(FoundCase{"Xml", [] { return kTwoEntries; }},
                                         FoundCase{"Binary", [] { return binaryOf(kTwoEntries); }}),
                         [](const testing::TestParamInfo<FoundCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(LibraryFileSharing, KeepsHandEditedKeysAndEntriesThroughAShare) {
    // One dictionary has extra keys of several types, two entries are not dictionaries at all, and
    // the last has a boolean where info is normally text. Each has to survive, though the program
    // has no use for them.
    const QByteArray edited =
        "<plist version=\"1.0\"><array>"
        "<dict><key>project</key><string>A</string><key>info</key><string>I</string>"
        "<key>rating</key><real>4.5</real><key>tags</key><array><string>folk</string></array>"
        "<key>when</key><date>2024-05-01T12:00:00Z</date></dict>"
        "<string>a note to myself</string>"
        "<integer>42</integer>"
        "<dict><key>info</key><true/></dict>"
        "</array></plist>";
    write(path(), edited);
    // Parsed from the original bytes, independently of LibraryFile, to have something to compare
    // with after the save has replaced the file.
    const Plist original = parsed(edited);

    LibraryFile file(path());
    const LibraryLoad load = file.load();
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    load.library->insertFront("new", "N\nBy Ann", nullptr);
    ASSERT_TRUE(file.save(*load.library));

    const Plist written = fileList(path());
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(plist_array_get_size(written.get()), 5u);
    EXPECT_EQ(stringAt(written.get(), 0, "project"), "new");
    // The new entry takes row 0, so original row 0 is now row 1 and row 3 is row 4. Comparing each
    // entry's XML covers nested values and their types while ignoring how the file itself was laid
    // out.
    for (std::uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(xmlOf(plist_array_get_item(written.get(), row + 1)),
                  xmlOf(plist_array_get_item(original.get(), row)))
            << "entry " << row;
    }
}

// --- files that cannot be read --------------------------------------------

class UnreadableLibraryFile : public LibraryFolder,
                              public testing::WithParamInterface<FoundCase> {};

// Follows an unreadable file through a whole session: the load moves it aside and starts with an
// empty library, then a save writes a new file at the freed path without touching the moved one.
TEST_P(UnreadableLibraryFile, IsMovedAsideWholeAndNotOverwritten) {
    const QByteArray bytes = GetParam().bytes();
    write(path(), bytes);

    LibraryFile file(path());
    const LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::MovedAside);
    ASSERT_NE(load.library, nullptr);
    EXPECT_EQ(load.library->count(), 0u);
    EXPECT_TRUE(load.movedAsidePath.startsWith(path() + ".unreadable-"))
        << load.movedAsidePath.toStdString();
    // The reason differs from case to case, so this asks just for some reason; the path must be
    // the original one, not the new name.
    EXPECT_NE(load.problem.kind, LibraryProblem::Kind::None);
    EXPECT_EQ(load.problem.path, path());
    EXPECT_EQ(contents(load.movedAsidePath), bytes);
    EXPECT_FALSE(QFileInfo::exists(path()));

    load.library->insertFront("P", "Song\nBy Ann", nullptr);
    LibraryProblem why;
    ASSERT_TRUE(file.save(*load.library, &why)) << why.systemError.toStdString();
    // Checked a second time after the save, which must not write over the file that was moved
    // aside.
    EXPECT_EQ(contents(load.movedAsidePath), bytes);
    const Plist written = fileList(path());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(plist_array_get_size(written.get()), 1u);
}

// The garbage is given with an explicit length because it starts with a zero byte; read as a C
// string it would be empty and repeat the next case.
INSTANTIATE_TEST_SUITE_P(
    , UnreadableLibraryFile,
    testing::Values(
        FoundCase{"Garbage", [] { return QByteArray("\x00\xff not a plist \x01", 17); }},
        FoundCase{"Empty", [] { return QByteArray(); }},
        FoundCase{"DictionaryRoot",
                  [] {
                      // A valid property list with the wrong root: a library is an array of
                      // entries, so a lone dictionary counts as unreadable.
                      return QByteArray("<plist version=\"1.0\"><dict><key>project</key>"
                                        "<string>A</string></dict></plist>");
                  }},
        FoundCase{"TruncatedXml", [] { return kTwoEntries.left(kTwoEntries.size() / 2); }},
        FoundCase{"TruncatedBinary",
                  [] {
                      const QByteArray bin = binaryOf(kTwoEntries);
                      // A binary property list ends in a 32-byte trailer whose last 8 bytes locate
                      // the offset table. Cutting those off leaves the header intact but the
                      // objects out of reach.
                      return bin.left(bin.size() - 8);
                  }}),
    [](const testing::TestParamInfo<FoundCase>& test) { return std::string(test.param.name); });

TEST_F(LibraryFileSharing, MovesEachUnreadableFileToANameOfItsOwn) {
    // Names that the next moves could want, taken by files that must survive.
    const QDateTime now = QDateTime::currentDateTime();
    QList<QString> decoys;
    // Covers the second before now up to three seconds after it. If now is 12:00:00, the five
    // names run from 11:59:59 to 12:00:03, so a move stays among taken names even when the clock
    // ticks during the test.
    for (int second = -1; second <= 3; ++second) {
        const QString name =
            path() + ".unreadable-" + now.addSecs(second).toString("yyyyMMdd-HHmmss");
        // Each decoy contains its own name, so one that was replaced or swapped with another can
        // be told apart.
        write(name, "decoy " + name.toUtf8());
        decoys.append(name);
    }

    QStringList asides;
    for (int i = 0; i < 3; ++i) {
        write(path(), "unreadable " + QByteArray::number(i));
        // A new LibraryFile each round acts like another launch. Rounds can fall within the same
        // second, so the time alone does not make the name unique.
        const LibraryLoad load = LibraryFile(path()).load();
        ASSERT_EQ(load.outcome, LibraryLoad::Outcome::MovedAside);
        asides.append(load.movedAsidePath);
    }
    // Compared after the last round, so a later move that replaced an earlier file would be
    // caught.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(contents(asides[i]), "unreadable " + QByteArray::number(i));
    }
    for (const QString& decoy : decoys) {
        EXPECT_EQ(contents(decoy), "decoy " + decoy.toUtf8());
    }
}

// The name has 240 + 6 = 246 characters. Linux file systems commonly allow 255 bytes, and
// ".unreadable-" alone brings it to 258 before the time is added.
TEST_F(LibraryFileSharing, RefusesToOverwriteAnUnreadableFileItCannotMoveAside) {
    // The name is as long as a name can be made here with room for the file,
    // but none for the added ".unreadable-..." part, so the move fails even
    // where permissions would not stop it.
    const QString longPath = path(QString(240, QLatin1Char('b')) + ".plist");
    const QByteArray bytes = "<plist><dict/></plist>";
    write(longPath, bytes);

    LibraryFile file(longPath);
    const LibraryLoad load = file.load();
    EXPECT_EQ(load.outcome, LibraryLoad::Outcome::Kept);
    EXPECT_EQ(load.library->count(), 0u);
    EXPECT_TRUE(load.movedAsidePath.isEmpty());
    // problem tells why the file could not be used, and moveError separately why it could not be
    // moved; the second must not hide the first.
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::Refused);
    EXPECT_FALSE(load.moveError.isEmpty());
    EXPECT_FALSE(file.mayOverwrite());

    load.library->insertFront("P", "Song\nBy Ann", nullptr);
    LibraryProblem why;
    // save refuses by itself, even for a caller that did not ask mayOverwrite first, because the
    // unreadable file still occupies the path.
    EXPECT_FALSE(file.save(*load.library, &why));
    EXPECT_EQ(why.kind, LibraryProblem::Kind::KeptUnreadable);
    EXPECT_EQ(contents(longPath), bytes);
}

// --- writes that fail -----------------------------------------------------

struct UnwritableCase {
    const char* name;
    // Receives the test's folder, may put files in it, and returns the library path to try.
    std::function<QString(const QString& folder)> path;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableLibraryPath : public LibraryFolder,
                              public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableLibraryPath, ReportsTheFailureAndLeavesNothingBehind) {
    // Called before the names are listed, so a file the case itself creates is part of the
    // starting state and is not taken for something left behind.
    const QString target = GetParam().path(m_dir.path());
    const QStringList before = names();
    LibraryFile file(target);
    const LibraryLoad load = file.load();
    load.library->insertFront("P", "Song\nBy Ann", nullptr);

    LibraryProblem why;
    EXPECT_FALSE(file.save(*load.library, &why));
    EXPECT_EQ(why.path, target);
    EXPECT_EQ(why.kind, LibraryProblem::Kind::System);
    EXPECT_FALSE(why.systemError.isEmpty());
    EXPECT_EQ(names(), before);
}

// Neither path depends on permissions, so both saves fail for root too. The first also shows that
// save does not create a missing folder.
INSTANTIATE_TEST_SUITE_P(, UnwritableLibraryPath,
                         testing::Values(UnwritableCase{"FolderMissing",
                                                        [](const QString& folder) {
                                                            return folder +
                                                                   "/missing/brindova2data.plist";
                                                        }},
                                         UnwritableCase{"ParentIsAFile",
                                                        [](const QString& folder) {
                                                            write(folder + "/home",
                                                                  "a file, not a folder");
                                                            return folder +
                                                                   "/home/brindova2data.plist";
                                                        }}),
                         [](const testing::TestParamInfo<UnwritableCase>& test) {
                             return std::string(test.param.name);
                         });

// Files may grow only so far, as on a full disk: writes past the limit fail
// (for root too) with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because SIGXFSZ ends the process by
    // default.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit goes down. The hard limit stays, so the destructor may raise the
        // soft one again without root.
        limited.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // The limit holds for the whole process, including other files it writes, so an object of this
    // class should live no longer than the write under test.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

TEST_F(LibraryFileSharing, AShareThatRunsOutOfSpaceLeavesThePreviousFileWhole) {
    write(path(), kTwoEntries);
    LibraryFile file(path());
    const LibraryLoad load = file.load();
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    // 262144 bytes of picture against a limit of the old file's size plus 4096: the new file is
    // sure to run into it partway.
    const Bytes picture(256 * 1024, 0x5a);
    load.library->insertFront("big project", "Song\nBy Ann", &picture);

    LibraryProblem why;
    {
        // The block ends the limit right after the failed save, so the later save of the same
        // library can succeed.
        const FileSizeLimit limit(static_cast<rlim_t>(kTwoEntries.size()) + 4096);
        ASSERT_TRUE(limit.isSet());
        EXPECT_FALSE(file.save(*load.library, &why));
    }
    // EFBIG is not the error of a full disk, so it is reported as a System problem with the
    // operating system's own text.
    EXPECT_EQ(why.kind, LibraryProblem::Kind::System);
    EXPECT_EQ(why.systemError, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(contents(path()), kTwoEntries);
    EXPECT_THAT(names(), testing::ElementsAre("brindova2data.plist"));

    // The entry stayed in memory, so the next share that succeeds writes it.
    ASSERT_TRUE(file.save(*load.library, &why)) << why.systemError.toStdString();
    // Read by a new LibraryFile: the big project in front of B and A makes three, which puts A in
    // row 2.
    const LibraryLoad again = LibraryFile(path()).load();
    ASSERT_EQ(again.library->count(), 3u);
    EXPECT_EQ(again.library->project(0), "big project");
    EXPECT_EQ(again.library->image(0), picture);
    EXPECT_EQ(again.library->project(2), "A");
}
