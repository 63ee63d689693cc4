// Files read and written again, checked against Python's plistlib on the
// same bytes: a negative zero keeps its sign, line ends are read as XML
// reads them, texts full of references are read whole, the largest texts
// the window takes come back from both readers, and values written
// elsewhere that this form cannot hold are kept and named.

#include "library/LibraryEntry.h"
#include "library/SharedLibrary.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "tests/library/LibraryTexts.h"
#include "tests/library/PlistInspection.h"
#include "tests/library/Plistlib.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using librarytexts::repeated;
using plistinspection::binaryOf;

// Reads lists, writes them out again and compares the values with those Python's plistlib finds in
// the same bytes. The comparison runs through plistlibValues, which puts the bytes in a temporary
// file and returns plistlib's view as text, or a text beginning with "refused". FileWrittenAgain
// covers files that survive the round trip, LargestFields sends long texts through both the
// library and the project file reader, and ForeignValues checks that a value which cannot be
// written is reported by row and key. Binary input comes from binaryOf or, for hand-made objects,
// from twoBinaryEntries.
std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n" + body +
           "\n</array>\n</plist>\n";
}

// A file of its own for plistlib to read, removed with the test.
class TemporaryFile {
public:
    // mkstemp fills in the Xs in place, so the name has to be a writable array. Failures are
    // recorded with EXPECT because the fatal ASSERT forms return from the function and cannot be
    // used in a constructor. A short write counts as a failure, and the descriptor is closed
    // before another process opens the path.
    explicit TemporaryFile(const std::string& bytes) {
        char name[] = "/tmp/brindova-writeback-XXXXXX";
        const int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        m_path = name;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
    }
    ~TemporaryFile() { std::remove(m_path.c_str()); }
    // Two objects with one path would both remove it, and the first to go would take the file from
    // the other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The file lives until this returns, which is long enough because the values come back as a string
// of their own.
std::string plistlibValues(const std::string& bytes) {
    const TemporaryFile file(bytes);
    return plistlib::valuesOf(file.path());
}

std::unique_ptr<SharedLibrary> read(const std::string& bytes) {
    return SharedLibrary::fromBytes(bytes.data(), bytes.size());
}

} // namespace

// --- what plistlib reads, we read and write back -------------------------

struct SameValuesCase {
    const char* name;
    // Holds the bytes themselves, unlike ForeignCase, so every row is built when the suite is
    // registered, including the conversion to binary, even if a filter leaves the case out.
    std::string bytes;
};

void PrintTo(const SameValuesCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWrittenAgain : public testing::TestWithParam<SameValuesCase> {};

// Checks three things in order: the file has nothing unwritable in it, plistlib sees the same
// values before and after rewriting, and a second rewriting changes nothing.
TEST_P(FileWrittenAgain, ReadsBackInPlistlibAsTheFileDid) {
    const std::string& bytes = GetParam().bytes;
    const auto library = read(bytes);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->unwritable(), std::nullopt);
    const std::string expected = plistlibValues(bytes);
    // Must be settled before the comparison below. If plistlib refused both the file and the
    // rewritten text, two equal refusals could pass for equal values. A search from the end
    // limited to position 0 tests for a prefix.
    ASSERT_EQ(expected.rfind("refused", 0), std::string::npos) << expected;
    const std::string xml = library->toXml();
    EXPECT_EQ(plistlibValues(xml), expected);
    const auto again = read(xml);
    ASSERT_NE(again, nullptr);
    // Compares bytes, not values: what toXml writes must be a form that reading and writing leave
    // as it is.
    EXPECT_EQ(again->toXml(), xml);
}

// A carriage return given by reference is exempt from the folding of line ends, so that row reads
// as a, CR, LF, b, CR, LF, c. In the last row the bogus reference sits in a comment and is no
// error, while the one inside CDATA stays as its five literal characters. The title row repeats
// five references 2000 times at 67 bytes a round, 134000 bytes.
INSTANTIATE_TEST_SUITE_P(
    , FileWrittenAgain,
    testing::Values(
        SameValuesCase{"NegativeZero", xmlList("<real>-0.0</real><real>0.0</real>")},
        SameValuesCase{"NegativeZeroInAnEntry",
                       xmlList("<dict><key>gain</key><real>-0</real><key>pan</key><real>0</real>"
                               "<key>more</key><array><real>-0.0</real></array></dict>")},
        SameValuesCase{"NegativeZeroFromBinary",
                       binaryOf(xmlList("<real>1.5</real><real>-0.0</real>"))},
        SameValuesCase{"CrLfLineEnds",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<plist version=\"1.0\">\r\n"
                       "<array>\r\n<dict>\r\n<key>info</key>\r\n<string>Two\r\nBy L</string>\r\n"
                       "</dict>\r\n</array>\r\n</plist>\r\n"},
        SameValuesCase{"LoneCarriageReturns", xmlList("<string>a\rb\r\rc\r</string>")},
        SameValuesCase{"ACarriageReturnByReferenceBesideCrLf",
                       xmlList("<string>a&#13;\r\nb&#xD;&#10;c</string>")},
        SameValuesCase{
            "ATitleOf10To4EscapedCharactersIn130Kilobytes",
            xmlList("<dict><key>info</key><string>" +
                    repeated("&lt;&amp;&gt;&#x263A;&quot;" + std::string(40, 'x'), 2000) +
                    "\nBy A</string></dict>")},
        SameValuesCase{"ReferencesBesideCommentsAndCdata",
                       xmlList("<string>&lt;a<!-- &bogus; -->&gt;<![CDATA[&amp;]]>]]&gt;</string>"
                               "<dict><key>k&amp;y</key><string>&apos;</string></dict>")}),
    [](const testing::TestParamInfo<SameValuesCase>& test) {
        return std::string(test.param.name);
    });

TEST(FileWrittenBack, KeepsTheSignOfANegativeZero) {
    const auto library = read(xmlList("<dict><key>gain</key><real>-0.0</real></dict>"));
    ASSERT_NE(library, nullptr);
    const std::string xml = library->toXml();
    EXPECT_NE(xml.find("<real>-0.0</real>"), std::string::npos) << xml;
    // The values compare as text because -0.0 and 0.0 are equal as numbers, so a numeric
    // comparison would miss a lost sign.
    EXPECT_EQ(plistlibValues(xml), "[{\"gain\": {\"real\": \"-0.0\"}}]");
}

TEST(FileWrittenBack, ReadsCrLfAsOneLineEnd) {
    const auto library =
        read("<plist version=\"1.0\">\r\n<array><dict><key>info</key><string>Two\r\nBy L\rX"
             "</string></dict></array></plist>\r\n");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->info(0), "Two\nBy L\nX");
    // A folded line end is a plain newline from then on. A carriage return reference in the output
    // would mean that the original byte had been kept.
    EXPECT_EQ(library->toXml().find("&#13;"), std::string::npos);
}

TEST(FileWrittenBack, RefusesReferencesXmlDoesNotDefine) {
    // In turn: an undefined name, a missing semicolon, character zero, a number past the last code
    // point 10FFFF, a capital X, an empty name and a bare ampersand. These are refused as
    // malformed, in contrast to well-formed references to control characters such as 27 and 1,
    // which later tests expect to be read and named.
    for (const char* text : {"&ampx;", "&lt", "&#0;", "&#x110000;", "&#X41;", "&;", "a&"}) {
        PlistRefusal why = PlistRefusal::None;
        const std::string bytes = xmlList(std::string("<string>") + text + "</string>");
        EXPECT_EQ(SharedLibrary::fromBytes(bytes.data(), bytes.size(), &why), nullptr) << text;
        EXPECT_EQ(why, PlistRefusal::NotAPropertyList) << text;
        EXPECT_EQ(plistlibValues(bytes).rfind("refused", 0), 0u) << text;
    }
}

// --- the largest texts the window takes ----------------------------------

struct LargestCase {
    const char* name;
    // Used for both the title and the name, so each case puts it into the info text twice.
    std::string text;
};

void PrintTo(const LargestCase& c, std::ostream* os) {
    *os << c.name;
}

// QLineEdit's default maxLength, the most the title and name fields take.
constexpr std::size_t kFieldCharacters = 32767;

class LargestFields : public testing::TestWithParam<LargestCase> {};

// Builds one large entry, passes it through SharedLibrary and then through LibraryEntry, and
// expects the texts and the picture back unchanged from each. With one-byte characters the info
// text is 2 * 32767 + 4 = 65538 bytes long.
TEST_P(LargestFields, ComeBackFromTheLibraryAndProjectFileReaders) {
    const std::string& field = GetParam().text;
    const std::string info = field + "\nBy " + field;
    // A project archive of a few megabytes and a picture beside it.
    const std::string project = "22 serialization::archive 18 " + repeated("0 1 2 3 4 5 ", 400000);
    std::vector<std::uint8_t> tiff{'I', 'I', '*', 0};
    for (std::size_t i = 0; i < 300000; ++i) {
        // Multiplying by 7 and keeping the low byte runs through all 256 values in every 256
        // steps, since 7 is odd. The picture therefore contains zeros and bytes that are not valid
        // text.
        tiff.push_back(static_cast<std::uint8_t>(i * 7));
    }
    const LibraryEntry entry(project, info, &tiff);

    SharedLibrary library;
    library.insertFront(entry);
    // The second copy shows that two such entries fit in one library. Their project texts alone
    // take 2 * 4800029 bytes, and the sum must stay under the reader's size limit.
    library.insertFront(entry);
    const std::string libraryXml = library.toXml();
    PlistRefusal why = PlistRefusal::None;
    const auto libraryAgain = SharedLibrary::fromBytes(libraryXml.data(), libraryXml.size(), &why);
    EXPECT_EQ(why, PlistRefusal::None);
    ASSERT_NE(libraryAgain, nullptr);
    ASSERT_EQ(libraryAgain->count(), 2u);
    for (std::size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(libraryAgain->info(row), info);
        EXPECT_EQ(libraryAgain->project(row), project);
        EXPECT_EQ(libraryAgain->image(row), tiff);
    }

    // The same entry as a project file, which has a writer and a reader of its own; passing in a
    // library does not vouch for them.
    const std::string entryXml = entry.toXml();
    const auto entryAgain = LibraryEntry::fromBytes(entryXml.data(), entryXml.size(), &why);
    EXPECT_EQ(why, PlistRefusal::None);
    ASSERT_TRUE(entryAgain.has_value());
    EXPECT_EQ(entryAgain->info(), info);
    EXPECT_EQ(entryAgain->project(), project);
    EXPECT_EQ(entryAgain->image(), tiff);

    // And plistlib reads the same texts from the same file.
    const auto plistlibEntry = plistlibValues(entryXml);
    // Rewrites what our reader understood and lets plistlib judge it against the first file, so an
    // error shared by our reader and writer has a chance to show. The check for a refusal keeps
    // two failed readings from counting as agreement.
    const auto ownReading = plistlibValues(entryAgain->toXml());
    EXPECT_EQ(plistlibEntry.rfind("refused", 0), std::string::npos);
    EXPECT_EQ(ownReading, plistlibEntry);
}

// The first three rows are made of characters that XML has to escape or may escape, which makes
// the written text several times longer than the field. The mixed row divides to 6553 repeats,
// 32765 characters, just under the limit.
INSTANTIATE_TEST_SUITE_P(
    , LargestFields,
    testing::Values(LargestCase{"Ampersands", std::string(kFieldCharacters, '&')},
                    LargestCase{"LessThans", std::string(kFieldCharacters, '<')},
                    LargestCase{"MarkupMixed", repeated("<&>\"'", kFieldCharacters / 5)},
                    // 16383 characters outside the BMP, two UTF-16 units each.
                    LargestCase{"CharactersOutsideTheBmp",
                                repeated("\xf0\x9f\x8e\xb8", kFieldCharacters / 2)}),
    [](const testing::TestParamInfo<LargestCase>& test) { return std::string(test.param.name); });

// --- values this form cannot hold ----------------------------------------

std::string binaryDateOf(double seconds) {
    // Yields the bare 9-byte date object, marker 0x33 and the double's bits from the highest byte
    // down, ready to be handed to twoBinaryEntries as its value.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string date = "\x33";
    for (unsigned i = 8; i-- > 0;) {
        date.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    }
    return date;
}

// A binary array of two entries: {"project": "A"} and {"project": "B",
// `key`: the raw object `value`}.
std::string twoBinaryEntries(const std::string& key, const std::string& value) {
    // References and offsets are one byte each here, so the table must start no later than 255 for
    // the offsets to hold. With the key "when" and a date the objects start at 8, 11, 14, 19, 27,
    // 29, 31 and 36, and the table at 45. The objects must be pushed in this order, because their
    // positions are the numbers that the references use.
    std::vector<std::string> objects;
    const auto ref = [](unsigned index) { return std::string(1, static_cast<char>(index)); };
    // 0: array of 1 and 2; 1: {"project": "A"}; 2: {"project": "B", key: value}
    objects.push_back("\xa2" + ref(1) + ref(2));
    objects.push_back("\xd1" + ref(3) + ref(4));
    // A dictionary lists all its key references first and then the values in the same order: keys
    // 3 and 6, values 5 and 7. Object 3, the text "project", is shared with the other entry.
    objects.push_back("\xd2" + ref(3) + ref(6) + ref(5) + ref(7));
    objects.push_back("\x57project");
    // Split in two because A is a hex digit and would otherwise be taken into the escape. The same
    // goes for B below.
    objects.push_back("\x51"
                      "A");
    objects.push_back("\x51"
                      "B");
    // The length shares a byte with the string marker, so a key may have at most 14 bytes; 15
    // would announce a separate length, and more would spill into the marker's own bits.
    objects.push_back(std::string(1, static_cast<char>(0x50 | key.size())) + key);
    objects.push_back(value);
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::size_t table = out.size();
    for (const std::size_t offset : offsets) {
        out.push_back(static_cast<char>(offset));
    }
    // Six bytes of padding, the two sizes and the three numbers below make up the 32-byte trailer.
    // The numbers are the object count, the root object and the start of the table, in that order.
    out.append(6, '\0');
    out.push_back(1); // offset size
    out.push_back(1); // reference size
    const auto bigEndian8 = [&](std::uint64_t number) {
        for (unsigned i = 8; i-- > 0;) {
            out.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
        }
    };
    bigEndian8(objects.size());
    bigEndian8(0);
    bigEndian8(table);
    return out;
}

struct ForeignCase {
    const char* name;
    std::function<std::string()> bytes;
    // The row and key that unwritable() is expected to report, not where the bytes are placed.
    std::size_t row;
    std::string key;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.name;
}

class ForeignValues : public testing::TestWithParam<ForeignCase> {};

// A foreign value must not cost the user the list: reading succeeds without a reason for refusal,
// both projects are still there, and just the report tells what cannot be written.
TEST_P(ForeignValues, AreReadAndNamedByEntryAndKey) {
    const ForeignCase& c = GetParam();
    const std::string bytes = c.bytes();
    PlistRefusal why = PlistRefusal::None;
    const auto library = SharedLibrary::fromBytes(bytes.data(), bytes.size(), &why);
    EXPECT_EQ(why, PlistRefusal::None);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->count(), 2u);
    EXPECT_EQ(library->project(0), "A");
    EXPECT_EQ(library->project(1), "B");
    const auto unwritable = library->unwritable();
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_EQ(unwritable->row, c.row);
    EXPECT_EQ(unwritable->key, c.key);
}

// The rows made by hand use the object markers directly: 0x80 with 05 is a UID of 5, and 0x51 with
// 07 is a string of one control character.
INSTANTIATE_TEST_SUITE_P(
    , ForeignValues,
    testing::Values(
        ForeignCase{"AFractionalSecondBinaryDate",
                    [] { return twoBinaryEntries("when", binaryDateOf(7.5e8 + 0.25)); }, 1, "when"},
        ForeignCase{"AKeyedArchiveUid", [] { return twoBinaryEntries("$class", "\x80\x05"); }, 1,
                    "$class"},
        ForeignCase{"AControlCharacterInAKey",
                    [] {
                        return twoBinaryEntries("a\x01", "\x51"
                                                         "v");
                    },
                    1, "a\x01"},
        ForeignCase{"AStringXmlCannotCarry", [] { return twoBinaryEntries("note", "\x51\x07"); }, 1,
                    "note"},
        ForeignCase{"ARepeatedKey",
                    [] {
                        // Gives the second entry two "project" keys, B and then C. The shared test
                        // expects B, so the first value is the one kept, and the repeated key is
                        // what gets named.
                        return twoBinaryEntries("project", "\x51"
                                                           "C");
                    },
                    1, "project"},
        ForeignCase{"AnEscapeInXml",
                    [] {
                        // The reference to character 27 is well-formed, so the file is read, but
                        // XML 1.0 has no way to carry that character and the entry is named.
                        return xmlList("<dict><key>project</key><string>A</string></dict>"
                                       "<dict><key>project</key><string>B</string>"
                                       "<key>t</key><string>a&#27;b</string></dict>");
                    },
                    1, "t"},
        ForeignCase{"AYearZeroInXml",
                    [] {
                        return xmlList("<dict><key>project</key><string>A</string></dict>"
                                       "<dict><key>project</key><string>B</string>"
                                       "<key>d</key><date>0000-06-01T00:00:00Z</date></dict>");
                    },
                    1, "d"}),
    [](const testing::TestParamInfo<ForeignCase>& test) { return std::string(test.param.name); });

TEST(ForeignValuesRead, OtherEntriesStillWriteBackUnchanged) {
    // Only the entry holding the foreign value is named; an entry of its
    // own that is not a dictionary is named with no key.
    const auto library =
        read(xmlList("<dict><key>project</key><string>A</string></dict><string>&#1;</string>"));
    ASSERT_NE(library, nullptr);
    const auto unwritable = library->unwritable();
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_EQ(unwritable->row, 1u);
    EXPECT_EQ(unwritable->key, "");
    EXPECT_EQ(library->project(0), "A");
}

TEST(ForeignValuesRead, AreRefusedInAProjectFileThatIsWrittenBackAsRead) {
    const Plist dict(plist_new_dict());
    // The dictionary takes ownership of the nodes set in it, so they are not freed separately.
    plist_dict_set_item(dict.get(), "project", plist_new_string("A"));
    plist_dict_set_item(dict.get(), "$class", plist_new_uid(5));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict.get(), &bin, &length);
    // Copied by length, since a binary list contains zero bytes, and copied before libplist's
    // buffer is released on the next line.
    const std::string bytes(bin, length);
    plist_to_bin_free(bin);
    PlistRefusal why = PlistRefusal::None;
    // The same kind of UID is read and named in a library, but a project file that holds one is
    // refused outright. The reason must be Unwritable, which tells it apart from bytes that are no
    // property list.
    EXPECT_FALSE(LibraryEntry::fromBytes(bytes.data(), bytes.size(), &why).has_value());
    EXPECT_EQ(why, PlistRefusal::Unwritable);
}
