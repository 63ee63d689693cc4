// Reading a library from bytes: what is taken, what is refused, and that
// hostile shapes are refused before libplist could crash or exhaust memory
// on them.

#include "library/SharedLibrary.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "tests/library/PlistInspection.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using plistinspection::binaryOf;

// Feeds byte strings to SharedLibrary::fromBytes and checks both outcomes: a library whose rows
// hold the expected texts and images, or a null pointer. XML input is wrapped by xmlPlist,
// ordinary binary input comes from passing that XML through binaryOf, and shapes that need exact
// control over references or raw objects are laid out by binaryPlist. Two parameterized suites
// carry the tables, LibraryFormats for one library in several encodings and RefusedBytes for
// malformed and oversized input, while the plain tests cover nesting, many entries and dates.
// Tests share constants but no changing state, so their order does not matter.
std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// Writes the highest of the wanted bytes first, as binary property lists store numbers: 0x1234 in
// 4 bytes becomes 00 00 12 34. The counter is tested before it is decremented, so the unsigned
// index ends after 0 instead of wrapping round. Bits above the requested width are dropped.
void appendBigEndian(std::string& out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A binary list built object by object, for shapes no writer makes. Each
// object is either an array of references (4 bytes each) or raw bytes.
struct BinaryObject {
    // Indexes into the vector given to binaryPlist, not byte offsets. They are ignored when raw
    // holds anything; with both members empty the object is written as an empty array.
    std::vector<std::uint32_t> refs;
    std::string raw;
};

// Writes header, objects, offset table and trailer without checking the references, which is what
// lets a test make cycles and dangling ones. One array referring to itself gives 8 header bytes,
// the object a1 00 00 00 00 at offset 8, a table at 13 with a single 8-byte entry, and a 32-byte
// trailer from 21 on: 53 bytes in all.
std::string binaryPlist(const std::vector<BinaryObject>& objects, std::uint64_t root = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const BinaryObject& object : objects) {
        // Noted before either branch writes, so raw objects get a table slot too and an object's
        // index in the vector stays its reference number.
        offsets.push_back(out.size());
        if (!object.raw.empty()) {
            out += object.raw;
            continue;
        }
        // The low four bits of the marker hold a count up to 14. The value 15 says that an integer
        // object with the real count follows, and 0x12 marks one of four bytes: 4096 references
        // begin with af 12 00 00 10 00.
        if (object.refs.size() < 15) {
            out.push_back(static_cast<char>(0xa0 | object.refs.size()));
        } else {
            out.push_back(static_cast<char>(0xaf));
            out.push_back(static_cast<char>(0x12));
            appendBigEndian(out, object.refs.size(), 4);
        }
        for (std::uint32_t ref : object.refs) {
            appendBigEndian(out, ref, 4);
        }
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) {
        appendBigEndian(out, offset, 8);
    }
    // The trailer is found by its distance from the end of the file, so it must come to exactly 32
    // bytes: six of padding, the two sizes, and three 8-byte numbers. The sizes must agree with
    // the 8 and 4 bytes used for offsets and references above.
    out.append(6, '\0');
    out.push_back(8); // offset size
    out.push_back(4); // reference size
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, root, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// Passes no place for the refusal reason, so tests that go through here see whether a library came
// back but not why one did not.
std::unique_ptr<SharedLibrary> read(const std::string& bytes) {
    return SharedLibrary::fromBytes(bytes.data(), bytes.size());
}

// The image data is base64 for the four bytes I, I, * and 0, which the format test compares. The
// second entry has no image key at all, and the accented letters take two UTF-8 bytes each, so a
// reader that mishandled either would show it.
const std::string kTwoEntries =
    "<array>\n"
    "<dict><key>project</key><string>22 serialization::archive 18 B"
    "</string><key>info</key><string>Caf\xc3\xa9\nBy Zo\xc3\xab</string>"
    "<key>image</key><data>SUkqAA==</data></dict>\n"
    "<dict><key>project</key><string>A</string>"
    "<key>info</key><string>Tune\nBy Bo</string></dict>\n"
    "</array>";

} // namespace

// --- what is taken --------------------------------------------------------

struct FormatCase {
    const char* name;
    // Called when the case runs rather than when the suite is registered, so listing or filtering
    // tests does not build the input.
    std::function<std::string()> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class LibraryFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(LibraryFormats, GiveTheEntriesInFileOrder) {
    const auto library = read(GetParam().bytes());
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->count(), 2u);
    EXPECT_EQ(library->project(0), "22 serialization::archive 18 B");
    EXPECT_EQ(library->info(0), "Caf\xc3\xa9\nBy Zo\xc3\xab");
    EXPECT_EQ(library->image(0), (std::vector<std::uint8_t>{'I', 'I', '*', 0}));
    EXPECT_EQ(library->project(1), "A");
    EXPECT_EQ(library->info(1), "Tune\nBy Bo");
    EXPECT_EQ(library->image(1), std::nullopt);
}

// Each row spells the same two entries differently, so one test body serves them all. The trailing
// comment in the commented row contains a closing array tag, which must not be taken for markup.
INSTANTIATE_TEST_SUITE_P(
    , LibraryFormats,
    testing::Values(
        FormatCase{"Xml", [] { return xmlPlist(kTwoEntries); }},
        FormatCase{"XmlWithoutProlog",
                   [] { return "<plist version=\"1.0\">" + kTwoEntries + "</plist>"; }},
        FormatCase{"XmlWithByteOrderMark", [] { return "\xef\xbb\xbf" + xmlPlist(kTwoEntries); }},
        FormatCase{"XmlWithComments",
                   [] { return xmlPlist("<!-- shared -->" + kTwoEntries + "<!-- </array> -->"); }},
        FormatCase{"Binary", [] { return binaryOf(xmlPlist(kTwoEntries)); }}),
    [](const testing::TestParamInfo<FormatCase>& test) { return std::string(test.param.name); });

TEST(LibraryReading, TakesAnEmptyArrayAsAnEmptyLibrary) {
    for (const std::string& bytes : {xmlPlist("<array/>"), binaryOf(xmlPlist("<array/>"))}) {
        const auto library = read(bytes);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->count(), 0u);
    }
}

TEST(LibraryReading, TakesNestingWellBeyondAnEntrysOwn) {
    std::string nested = "<string>deep</string>";
    // Wraps the string in 40 arrays. With the entry's dictionary and the outer array that makes 42
    // open containers at the deepest point, which the reader's nesting limit has to allow.
    for (int level = 0; level < 40; ++level) {
        nested = "<array>" + nested + "</array>";
    }
    const std::string body = "<array><dict><key>project</key><string>P</string><key>extra</key>" +
                             nested + "</dict></array>";
    for (const std::string& bytes : {xmlPlist(body), binaryOf(xmlPlist(body))}) {
        const auto library = read(bytes);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->project(0), "P");
    }
}

TEST(LibraryReading, TakesLibrariesOfManyEntries) {
    // Far more entries than nesting levels allowed: closed entries do not
    // count. In binary, libplist's writer stores the equal keys and values
    // once, and every entry refers to them.
    std::string body = "<array>";
    // Each round adds two entries, a dictionary on an even row and an empty array on the next,
    // hence 10000 rows and the last dictionary at 9998. The opening tag inside the comment is left
    // unclosed 5000 times, so counting it as nesting would add up to a false refusal.
    for (int i = 0; i < 5000; ++i) {
        body += "<dict><key>project</key><string>same</string><key>info</key>"
                "<string>same</string></dict><!-- <dict> --><array/>";
    }
    body += "</array>";
    for (const std::string& bytes : {xmlPlist(body), binaryOf(xmlPlist(body))}) {
        const auto library = read(bytes);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->count(), 10000u);
        EXPECT_EQ(library->info(9998), "same");
    }
}

// A binary list holding one date, given in seconds from 2001.
std::string binaryDate(double seconds) {
    // Copies the bit pattern of the double into an integer so that it can be shifted out byte by
    // byte. The marker 0x33 announces a date of eight bytes.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string date = "\x33";
    appendBigEndian(date, bits, 8);
    return binaryPlist({{{1}, {}}, {{}, date}});
}

TEST(LibraryReading, NamesBinaryDatesOutsideTheYearsXmlCanWrite) {
    // XML dates have whole seconds and four-digit years; libplist writes an
    // empty date, read back as 2001, for what it cannot format, and drops
    // the fraction of a second. Such a date is read, and named.
    const double kYear1 = -63113904000.0;
    // The first second past the last four-digit year, so this value less 1 is 9999-12-31 23:59:59
    // and still fits. The constant for year 1 is itself the lowest value that fits: 730485 days of
    // 86400 seconds before 2001.
    const double kYear10000 = 252423993600.0;
    for (const double fits : {kYear1, -1.0, 0.0, 7.5e8, kYear10000 - 1}) {
        const auto library = read(binaryDate(fits));
        ASSERT_NE(library, nullptr) << fits;
        EXPECT_EQ(library->unwritable(), std::nullopt) << fits;
    }
    // One second outside either end, values with no calendar date, and two that lie inside the
    // range but carry a fraction. The date is itself the entry, with no dictionary around it,
    // which is why the key is expected to be empty.
    for (const double named :
         {kYear1 - 1, kYear10000, 1e300, std::nan(""), -HUGE_VAL, -0.5, 7.5e8 + 0.25}) {
        const auto library = read(binaryDate(named));
        ASSERT_NE(library, nullptr) << named;
        const auto unwritable = library->unwritable();
        ASSERT_TRUE(unwritable.has_value()) << named;
        EXPECT_EQ(unwritable->row, 0u);
        EXPECT_EQ(unwritable->key, "");
    }
}

// --- what is refused ------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<std::string()> bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedBytes : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBytes, GiveNoLibrary) {
    EXPECT_EQ(read(GetParam().bytes()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    NotALibrary, RefusedBytes,
    testing::Values(
        RefusedCase{"Empty", [] { return std::string(); }},
        RefusedCase{"Text", [] { return std::string("projects: none"); }},
        RefusedCase{"ByteOrderMarkOnly", [] { return std::string("\xef\xbb\xbf"); }},
        RefusedCase{"TruncatedXml",
                    [] {
                        // Half the text ends before the root array is closed.
                        const std::string xml = xmlPlist(kTwoEntries);
                        return xml.substr(0, xml.size() / 2);
                    }},
        RefusedCase{"MismatchedClosing", [] { return xmlPlist("<array></dict>"); }},
        RefusedCase{"DictionaryRoot",
                    [] { return xmlPlist("<dict><key>project</key><string>A</string></dict>"); }},
        RefusedCase{"StringRoot", [] { return xmlPlist("<string>A</string>"); }},
        RefusedCase{"BinaryDictionaryRoot",
                    [] { return binaryOf(xmlPlist("<dict><key>a</key><true/></dict>")); }},
        RefusedCase{"BinaryMagicOnly", [] { return std::string("bplist00"); }},
        RefusedCase{"TruncatedBinary",
                    [] {
                        // Losing one byte shifts the window of the last 32 bytes, so each trailer
                        // field is read from the wrong place although the objects are intact.
                        const std::string bin = binaryOf(xmlPlist(kTwoEntries));
                        return bin.substr(0, bin.size() - 1);
                    }},
        RefusedCase{"BinaryReferenceOutOfRange",
                    [] {
                        // The list holds a single object, number 0, so reference 7 points past the
                        // table.
                        return binaryPlist({{{7}, {}}});
                    }},
        RefusedCase{"BinaryCycle",
                    [] {
                        // Objects 0 and 1 are arrays holding each other. Following references
                        // without remembering the path would not end.
                        return binaryPlist({{{1}, {}}, {{0}, {}}});
                    }},
        RefusedCase{"BinarySelfReference",
                    [] {
                        return binaryPlist({{{0}, {}}});
                    }},
        // Lists that could not be written back as they were read.
        RefusedCase{
            "XmlWithAZeroByte",
            [] { return xmlPlist(std::string("<array><string>a\0b</string></array>", 35)); }},
        RefusedCase{"BinaryTextWithAZeroByte",
                    [] {
                        // The marker 0x53 is a string of three one-byte characters. The literal is
                        // split because the a after it would be read as another hex digit, and the
                        // length 4 is given because a plain literal would stop at the zero.
                        return binaryPlist({{{1}, {}},
                                            {{},
                                             std::string("\x53"
                                                         "a\0b",
                                                         4)}});
                    }},
        RefusedCase{"BinaryUtf16TextWithAZero",
                    [] {
                        // The marker 0x62 is a string of two UTF-16 units, here 00 61 and 00 00.
                        // The zero byte in the first is just half of the letter a; it is the
                        // second unit that makes the text unacceptable.
                        return binaryPlist({{{1}, {}}, {{}, std::string("\x62\0a\0\0", 5)}});
                    }}),
    [](const testing::TestParamInfo<RefusedCase>& test) { return std::string(test.param.name); });

// Each of these crashes libplist 2.2 (stack overflow in its recursive
// reader, writer or free) or makes it build billions of nodes, if it gets
// them. The XML ones hide their closing tags where libplist does not see
// them, so counting tags naively would let them through.
std::string deepXml(const std::string& opening, const std::string& hiddenClosings) {
    // The opening is repeated 200000 times and the closings follow in one run, so every container
    // is open at once. A caller can wrap those closings in something that is not markup, or pass
    // none.
    std::string xml = "<plist version=\"1.0\">";
    for (int level = 0; level < 200000; ++level) {
        xml += opening;
    }
    xml += hiddenClosings;
    return xml + "</plist>";
}

std::string closings(const std::string& closing) {
    std::string all;
    for (int level = 0; level < 200000; ++level) {
        all += closing;
    }
    return all;
}

// The closing tags are plain in some rows and tucked into a comment, CDATA, an attribute, a
// processing instruction or a doctype in others. The slash in the attribute row stands inside
// quotes, so it must not make the array look self-closing.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedBytes,
    testing::Values(
        RefusedCase{"DeepXml", [] { return deepXml("<array>", closings("</array>")); }},
        RefusedCase{"DeepUnclosedXml", [] { return deepXml("<array>", ""); }},
        RefusedCase{"DeepXmlOfDictionaries",
                    [] { return deepXml("<dict><key>k</key>", closings("</dict>")); }},
        RefusedCase{"DeepXmlClosedInsideAComment",
                    [] { return deepXml("<array>", "<!--" + closings("</array>") + "-->"); }},
        RefusedCase{"DeepXmlClosedInsideCdata",
                    [] {
                        return deepXml("<array>",
                                       "<string><![CDATA[" + closings("</array>") + "]]></string>");
                    }},
        RefusedCase{"DeepXmlClosedInsideAnAttribute",
                    [] {
                        return deepXml("<array>",
                                       "<string a=\"" + closings("</array>") + "\">x</string>");
                    }},
        RefusedCase{"DeepXmlClosedInsideAProcessingInstruction",
                    [] { return deepXml("<array>", "<?x " + closings("</array>") + "?>"); }},
        RefusedCase{
            "DeepXmlClosedInsideADoctype",
            [] { return deepXml("<array>", "<!DOCTYPE x \"" + closings("</array>") + "\">"); }},
        RefusedCase{"DeepXmlOpenedWithAttributes",
                    [] { return deepXml("<array a=\"/\">", closings("</array>")); }},
        RefusedCase{"DeepBinary",
                    [] {
                        std::vector<BinaryObject> chain;
                        // Object i holds object i + 1, and the empty array pushed last ends the
                        // chain. There is no cycle and no reference out of range, so the depth is
                        // what has to be noticed.
                        for (std::uint32_t i = 0; i < 150000; ++i) {
                            chain.push_back({{i + 1}, {}});
                        }
                        chain.push_back({{}, {}});
                        return binaryPlist(chain);
                    }},
        RefusedCase{"BinaryThatDoublesAtEveryLevel",
                    [] {
                        // 48 objects, each an array of the next one twice:
                        // 2^48 nodes once every reference is copied.
                        std::vector<BinaryObject> lattice;
                        for (std::uint32_t i = 0; i < 47; ++i) {
                            lattice.push_back({{i + 1, i + 1}, {}});
                        }
                        // The object 0x09 is the value true. The file is 848 bytes long and has no
                        // cycle, yet its single true would be copied 2^47 times, so neither file
                        // size nor a cycle check reveals the cost.
                        lattice.push_back({{}, std::string("\x09", 1)});
                        return binaryPlist(lattice);
                    }},
        RefusedCase{"BinaryThatRepeatsOneLargeString",
                    [] {
                        // One 1 MiB string referred to from 4096 rows.
                        BinaryObject text{{},
                                          std::string("\x5f\x12\x00\x10\x00\x00", 6) +
                                              std::string(1 << 20, 'x')};
                        // All rows refer to object 1, the string. The result has just 4097 nodes,
                        // but copying the text for each row would take 4 GiB from a file of little
                        // more than 1 MiB, so the bytes copied must be bounded as well as the
                        // nodes.
                        std::vector<std::uint32_t> rows(4096, 1);
                        return binaryPlist({{rows, {}}, text});
                    }}),
    [](const testing::TestParamInfo<RefusedCase>& test) { return std::string(test.param.name); });
