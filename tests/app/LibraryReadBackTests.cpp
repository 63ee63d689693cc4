// Every library file the program writes, read back by Python's plistlib (a
// reader independent of libplist): a share on top of what the file held
// reads back to exactly the values held, a file whose values a rewrite
// would change or make unreadable is moved aside whole before anything is
// written over it when it cannot be read as it is, and left as it is, read,
// when it can.

#include "app/LibraryFile.h"
#include "app/ProjectFile.h"

#include "tests/library/PlistInspection.h"
#include "tests/library/Plistlib.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The body is put in as raw markup with no escaping, so a case writes its own entities: "&#13;" in
// the body becomes a carriage return once the file is read.
QByteArray xmlList(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + body +
           "</array></plist>\n";
}

// Goes through xmlList first, so one body text can serve an XML case and its binary twin. The
// entities are resolved on the way, and the binary file holds the character itself.
QByteArray binaryList(const QByteArray& body) {
    return QByteArray::fromStdString(plistinspection::binaryOf(xmlList(body).toStdString()));
}

// A file that cannot be opened gives the same empty array as an empty file. The tests compare the
// result with bytes that are not empty, so a missing file fails them as well.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands for the project text of a share. It is pasted unescaped into the expected JSON, so it
// must stay free of quotes, backslashes and control characters.
const char kArchive[] = "22 serialization::archive 18 0 0 0 1 0";

// The JSON plistlib_values.py prints for the share these tests make.
std::string shareJson(const std::string& info) {
    // The info must arrive already escaped for JSON: a share of "S\nBy A" is expected as the text
    // S\\nBy A in the source. The keys stand in sorted order, as in the other expected entries.
    return "{\"info\": \"" + info + "\", \"project\": \"" + kArchive + "\"}";
}

struct ReadBackCase {
    const char* name;
    QByteArray found;         // the file before the share; empty: none
    std::string info;         // the share's info text
    std::string expectedJson; // plistlib's reading of the file after the share
};

// GoogleTest finds this overload by the argument's type. Without it a failure would print the case
// as raw bytes rather than by its name.
void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

// A home folder of its own for each case.
template <typename Case> class InHome : public testing::TestWithParam<Case> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no case goes on with a path in
    // a folder that was not made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The file name is the same for every case; the separate folder is what keeps the cases apart.
    QString path() const { return m_dir.filePath("brindova2data.plist"); }

    // GoogleTest makes a new fixture for each case, so the folder and whatever was written or
    // moved aside in it go away with that case.
    QTemporaryDir m_dir;
};

class SharedFileReadBack : public InHome<ReadBackCase> {};

// Takes one file through load, share and an outside reader. The expected JSON starts with the
// share, since new entries go in front, and goes on with the values the file held before.
TEST_P(SharedFileReadBack, ReadsBackToTheValuesHeld) {
    const ReadBackCase& c = GetParam();
    // With no bytes given the file is not made at all, which is what lets load report Missing
    // instead of Read.
    if (!c.found.isEmpty()) {
        // This QFile lives only in the block, so it is flushed and closed before the LibraryFile
        // below reads the same path.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.found);
    }
    LibraryFile file(path());
    LibraryLoad load = file.load();
    ASSERT_EQ(load.outcome,
              c.found.isEmpty() ? LibraryLoad::Outcome::Missing : LibraryLoad::Outcome::Read);
    // The loaded library is moved into the share, so load.library must not be used after this
    // call. The null pointer means an entry without a picture.
    const LibraryShare share =
        file.share(std::move(load.library), {LibraryEntry(kArchive, c.info, nullptr)});
    ASSERT_TRUE(share.written) << share.problem.systemError.toStdString();
    EXPECT_EQ(plistlib::valuesOf(path().toStdString()), c.expectedJson);
}

// Several cases sit on a limit. 18446744073709551615 is 2^64-1 and fits only an unsigned 64-bit
// integer, while -9223372036854775808 is -2^63 and fits only a signed one, so both readings must
// survive in one list. "a&#13;\nb" must come back as a, CR, LF, b: a bare CR in XML would be
// turned into a line feed by the next reader. Values that are no dictionaries, such as dates and
// integers, count as rows of the list too. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    , SharedFileReadBack,
    testing::Values(
        ReadBackCase{"PlainTexts", {}, "Song\nBy Ann", "[" + shareJson("Song\\nBy Ann") + "]"},
        ReadBackCase{"MarkupAndAccents",
                     {},
                     "Caf\xc3\xa9 <&> \xe2\x98\x83\nBy Zo\xc3\xab",
                     "[" + shareJson("Caf\\u00e9 <&> \\u2603\\nBy Zo\\u00eb") + "]"},
        ReadBackCase{"ACarriageReturnInTheShare",
                     {},
                     "Line one\r\nBy Ann",
                     "[" + shareJson("Line one\\r\\nBy Ann") + "]"},
        ReadBackCase{"ACarriageReturnReadFromXml",
                     xmlList("<dict><key>info</key><string>a&#13;\nb</string></dict>"), "S\nBy A",
                     "[" + shareJson("S\\nBy A") + ", {\"info\": \"a\\r\\nb\"}]"},
        ReadBackCase{"ACarriageReturnReadFromBinary",
                     binaryList("<dict><key>info</key><string>a&#13;\nb</string></dict>"),
                     "S\nBy A", "[" + shareJson("S\\nBy A") + ", {\"info\": \"a\\r\\nb\"}]"},
        ReadBackCase{"ADateBeforeTheYear1000", xmlList("<date>0999-12-31T23:59:59Z</date>"),
                     "S\nBy A",
                     "[" + shareJson("S\\nBy A") + ", {\"date\": \"0999-12-31T23:59:59\"}]"},
        ReadBackCase{"DatesAtTheEdgesOfFourDigitYearsFromBinary",
                     binaryList("<date>0001-01-01T00:00:00Z</date>"
                                "<date>0099-02-03T04:05:06Z</date>"
                                "<date>9999-12-31T23:59:59Z</date>"),
                     "S\nBy A",
                     "[" + shareJson("S\\nBy A") +
                         ", {\"date\": \"0001-01-01T00:00:00\"}, {\"date\": "
                         "\"0099-02-03T04:05:06\"}, {\"date\": \"9999-12-31T23:59:59\"}]"},
        ReadBackCase{"IntegersAtTheEdgesOf64Bits",
                     xmlList("<integer>18446744073709551615</integer>"
                             "<integer>-9223372036854775808</integer>"
                             "<integer>9223372036854775807</integer><integer>0</integer>"),
                     "S\nBy A",
                     "[" + shareJson("S\\nBy A") +
                         ", 18446744073709551615, -9223372036854775808, 9223372036854775807, "
                         "0]"},
        ReadBackCase{"AHandEditedEntryWithEveryType",
                     xmlList("<dict><key>project</key><string>P</string>"
                             "<key>image</key><data>SUkqAA==</data><key>rating</key>"
                             "<real>4.25</real><key>loved</key><true/><key>tags</key>"
                             "<array><string>folk</string><dict/></array></dict>"),
                     "S\nBy A",
                     "[" + shareJson("S\\nBy A") +
                         ", {\"image\": {\"data\": \"SUkqAA==\"}, \"loved\": true, \"project\": "
                         "\"P\", \"rating\": {\"real\": \"4.25\"}, \"tags\": [\"folk\", {}]}]"}),
    [](const testing::TestParamInfo<ReadBackCase>& test) { return std::string(test.param.name); });

// --- files a rewrite would change ----------------------------------------

struct ChangedCase {
    const char* name;
    // Must hold at least one value that cannot be written back as it was; otherwise load would
    // report Read and the case would fail at its first check.
    QByteArray found;
};

void PrintTo(const ChangedCase& c, std::ostream* os) {
    *os << c.name;
}

class FileARewriteWouldChange : public InHome<ChangedCase> {};

// Checks the order that protects the old file: load moves it away before a share writes to the
// same path. The copy must match byte for byte, and the new file must hold the share alone.
TEST_P(FileARewriteWouldChange, IsMovedAsideWholeAndTheShareReadsBack) {
    const QByteArray found = GetParam().found;
    {
        // The block closes the file, so that load sees all its bytes.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(found);
    }
    LibraryFile file(path());
    LibraryLoad load = file.load();
    // The outcome must be known before going on, because the share below starts from the library
    // this load hands out even though the file was refused.
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::MovedAside);
    EXPECT_EQ(load.problem.kind, LibraryProblem::Kind::Refused);
    EXPECT_EQ(load.problem.refusal, PlistRefusal::Unwritable);
    EXPECT_EQ(contents(load.movedAsidePath), found);

    const LibraryShare share =
        file.share(std::move(load.library), {LibraryEntry(kArchive, "S\nBy A", nullptr)});
    ASSERT_TRUE(share.written);
    EXPECT_EQ(plistlib::valuesOf(path().toStdString()), "[" + shareJson("S\\nBy A") + "]");
}

// The limits here lie one step past those that read back unchanged: 18446744073709551616 is 2^64,
// and -9223372036854775809 is one below -2^63. In the case split by a comment, the digits on both
// sides belong to one number too large for 64 bits, although the part before the comment alone
// would read as 1.
INSTANTIATE_TEST_SUITE_P(
    , FileARewriteWouldChange,
    testing::Values(
        ChangedCase{"AnIntegerOf10To30",
                    xmlList("<integer>1000000000000000000000000000000</integer>")},
        ChangedCase{"AnIntegerOfMinus10To30",
                    xmlList("<integer>-1000000000000000000000000000000</integer>")},
        ChangedCase{"AnIntegerOf2To64", xmlList("<integer>18446744073709551616</integer>")},
        ChangedCase{"AnIntegerBelowMinus2To63", xmlList("<integer>-9223372036854775809</integer>")},
        ChangedCase{"AnIntegerWithTwoSigns", xmlList("<integer>--5</integer>")},
        ChangedCase{"AnIntegerSplitByAComment",
                    xmlList("<integer>1<!-- -->000000000000000000000000</integer>")}),
    [](const testing::TestParamInfo<ChangedCase>& test) { return std::string(test.param.name); });

// --- files holding values written elsewhere ------------------------------

struct ForeignCase {
    const char* name;
    QByteArray found;
    // Counted in the file as found, without the share on top: the second entry is row 1 here,
    // though the window shows it as row 2 after the share.
    std::size_t row;
    // Empty when the value is itself an item of the list and so has no key.
    std::string key;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWithForeignValues : public InHome<ForeignCase> {};

// Unlike the moved files above, these can be read and shown, so load accepts them and the refusal
// comes at the share. The test checks both halves: the disk is untouched, and the library in
// memory still gains the new entry.
TEST_P(FileWithForeignValues, IsReadAndAShareOntoItNamesTheEntryAndWritesNothing) {
    const ForeignCase& c = GetParam();
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.found);
    }
    // Taken before the load, so that the comparison at the end covers everything load and share
    // might have done to the file.
    const std::string before = plistlib::valuesOf(path().toStdString());
    LibraryFile file(path());
    LibraryLoad load = file.load();
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    // Read now because the library is moved away by the share below.
    const std::size_t count = load.library->count();
    EXPECT_EQ(load.library->project(0), "A");

    const LibraryShare share =
        file.share(std::move(load.library), {LibraryEntry(kArchive, "S\nBy A", nullptr)});
    EXPECT_FALSE(share.written);
    EXPECT_EQ(share.problem.kind, LibraryProblem::Kind::WouldChange);
    EXPECT_EQ(share.problem.unwritable.row, c.row);
    EXPECT_EQ(share.problem.unwritable.key, c.key);
    EXPECT_EQ(contents(path()), c.found);
    EXPECT_EQ(plistlib::valuesOf(path().toStdString()), before);
    // The window goes on showing the file's entries, the share on top.
    ASSERT_NE(share.library, nullptr);
    EXPECT_EQ(share.library->count(), count + 1);
    EXPECT_EQ(share.library->info(0), "S\nBy A");
    // The entry that was row 0 has moved down one row to make place for the share.
    EXPECT_EQ(share.library->project(1), "A");
}

// Puts a plain entry in front, so the item under test lands on row 1. A row number of 0 could
// otherwise pass by being a mere default.
QByteArray afterAnEntry(const QByteArray& item) {
    return "<dict><key>project</key><string>A</string></dict>" + item;
}

// Takes one or more key and value pairs, each key before its value. The entry also has a project
// of its own, so the added value is the one thing in it that stands out.
QByteArray inAnEntry(const QByteArray& keyAndValue) {
    return afterAnEntry("<dict><key>project</key><string>B</string>" + keyAndValue + "</dict>");
}

// The XML and binary cases mix characters XML 1.0 cannot hold, such as U+001B and U+FFFF, with
// values that lose something as XML. A bare string is reported with an empty key, a value in a
// dictionary with the key it stands under, even when that key itself is the trouble, as in
// "a\x01".
INSTANTIATE_TEST_SUITE_P(
    , FileWithForeignValues,
    testing::Values(
        ForeignCase{"AnEscapeInXml", xmlList(inAnEntry("<key>t</key><string>a&#27;b</string>")), 1,
                    "t"},
        ForeignCase{"AnEscapeReadFromBinary", binaryList(afterAnEntry("<string>a&#27;b</string>")),
                    1, ""},
        ForeignCase{"ABellReadFromBinary",
                    binaryList(inAnEntry("<key>b</key><string>&#7;</string>")), 1, "b"},
        ForeignCase{"AControlCharacterInAKey", binaryList(inAnEntry("<key>a&#1;</key><true/>")), 1,
                    "a\x01"},
        ForeignCase{"UFFFEReadFromBinary",
                    binaryList(inAnEntry("<key>u</key><string>&#xFFFE;</string>")), 1, "u"},
        ForeignCase{"UFFFFInXml", xmlList(inAnEntry("<key>u</key><string>&#xFFFF;</string>")), 1,
                    "u"},
        ForeignCase{"AKeyedArchiveUid",
                    [] {
                        // Built with library calls because a UID is a type of the binary format
                        // and has no XML element of its own.
                        const Plist list(plist_new_array());
                        plist_t first = plist_new_dict();
                        plist_dict_set_item(first, "project", plist_new_string("A"));
                        // The array takes over the node, as the dictionary does with its values,
                        // so freeing the list frees them all.
                        plist_array_append_item(list.get(), first);
                        plist_t second = plist_new_dict();
                        plist_dict_set_item(second, "project", plist_new_string("B"));
                        plist_dict_set_item(second, "$class", plist_new_uid(3));
                        plist_array_append_item(list.get(), second);
                        char* bin = nullptr;
                        std::uint32_t length = 0;
                        plist_to_bin(list.get(), &bin, &length);
                        // The bytes are copied here, before the buffer that plist_to_bin allocated
                        // is given back on the next line.
                        const QByteArray bytes(bin, qsizetype(length));
                        plist_to_bin_free(bin);
                        return bytes;
                    }(),
                    1, "$class"},
        ForeignCase{"AFractionalSecondBinaryDate",
                    [] {
                        const Plist list(plist_new_array());
                        plist_t first = plist_new_dict();
                        plist_dict_set_item(first, "project", plist_new_string("A"));
                        // Seven seconds and 500000 microseconds, that is 7.5 seconds. The XML date
                        // form has whole seconds only, so the half would be lost. The value sits
                        // in the first entry, hence row 0 below.
                        plist_dict_set_item(first, "when", plist_new_date(7, 500000));
                        plist_array_append_item(list.get(), first);
                        char* bin = nullptr;
                        std::uint32_t length = 0;
                        plist_to_bin(list.get(), &bin, &length);
                        const QByteArray bytes(bin, qsizetype(length));
                        plist_to_bin_free(bin);
                        return bytes;
                    }(),
                    0, "when"},
        ForeignCase{"TheYearZero",
                    xmlList(inAnEntry("<key>d</key><date>0000-06-01T00:00:00Z</date>")), 1, "d"},
        // strptime stops at the month: day 0 of January of the year 1.
        ForeignCase{"ADateReadOnlyAsFarAsItsYear1",
                    xmlList(afterAnEntry("<date>0001-xx-01T00:00:00Z</date>")), 1, ""}),
    [](const testing::TestParamInfo<ForeignCase>& test) { return std::string(test.param.name); });

// --- the largest texts the window takes ----------------------------------

struct LargestCase {
    const char* name;
    std::string field; // the title and the name alike
};

void PrintTo(const LargestCase& c, std::ostream* os) {
    *os << c.name;
}

// QLineEdit's default maxLength: the most the title and name fields take.
constexpr std::size_t kFieldCharacters = 32767;

// Joins the text to itself the given number of times; zero times gives an empty string.
std::string repeatedText(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

class LargestShare : public InHome<LargestCase> {};

// Sends one very large entry through both kinds of file and compares every part with what went in,
// so a size limit in a writer or reader shows up here.
TEST_P(LargestShare, IsReadAgainFromTheLibraryFileAndAProjectFile) {
    // The field is used twice with "\nBy " between: 32767 + 4 + 32767 = 65538 characters. In the
    // ampersand case each & takes five bytes as &amp;, so the info grows to 327674 bytes in XML.
    const std::string info = GetParam().field + "\nBy " + GetParam().field;
    // Twelve characters repeated 300000 times add 3600000 characters to the project text.
    const std::string project = std::string(kArchive) + repeatedText(" 0 1 2 3 4 5", 300000);
    // A little-endian TIFF mark followed by 200000 bytes that wrap at 256. It need not decode as a
    // picture, since the test only compares bytes.
    std::vector<std::uint8_t> tiff{'I', 'I', '*', 0};
    for (std::size_t i = 0; i < 200000; ++i) {
        tiff.push_back(static_cast<std::uint8_t>(i * 13));
    }
    const LibraryEntry entry(project, info, &tiff);
    {
        // The writing LibraryFile ends with this block, so the second one has to get everything
        // from the disk.
        LibraryFile file(path());
        LibraryLoad load = file.load();
        ASSERT_TRUE(file.share(std::move(load.library), {entry}).written);
    }
    LibraryFile again(path());
    const LibraryLoad load = again.load();
    ASSERT_EQ(load.outcome, LibraryLoad::Outcome::Read);
    ASSERT_EQ(load.library->count(), 1u);
    EXPECT_EQ(load.library->info(0), info);
    EXPECT_EQ(load.library->project(0), project);
    EXPECT_EQ(load.library->image(0), tiff);
    // Searching from position 0 backwards can match only at the very start, so npos means the
    // reader's output does not begin with "refused".
    EXPECT_EQ(plistlib::valuesOf(path().toStdString()).rfind("refused", 0), std::string::npos);

    const QString projectPath = m_dir.filePath("largest.brindova");
    QString why;
    ASSERT_TRUE(projectfile::write(projectPath, entry, &why)) << why.toStdString();
    const auto opened = projectfile::read(projectPath, &why);
    ASSERT_TRUE(opened.has_value()) << why.toStdString();
    EXPECT_EQ(opened->info(), info);
    EXPECT_EQ(opened->project(), project);
    EXPECT_EQ(opened->image(), tiff);
}

// 32767 / 2 rounds down to 16383 characters. Each takes four bytes in UTF-8, so that field is
// 65532 bytes long yet stays within the limit counted in UTF-16 units.
INSTANTIATE_TEST_SUITE_P(
    , LargestShare,
    testing::Values(LargestCase{"Ampersands", std::string(kFieldCharacters, '&')},
                    LargestCase{"LessThans", std::string(kFieldCharacters, '<')},
                    // 16383 characters outside the BMP, two UTF-16 units each.
                    LargestCase{"CharactersOutsideTheBmp",
                                repeatedText("\xf0\x9f\x8e\xb8", kFieldCharacters / 2)}),
    [](const testing::TestParamInfo<LargestCase>& test) { return std::string(test.param.name); });

} // namespace
