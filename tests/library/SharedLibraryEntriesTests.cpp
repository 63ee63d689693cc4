// The library's entries: what a share adds, what the accessors give for
// entries a person edited by hand, and that writing keeps everything read.

#include "library/SharedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "tests/library/PlistInspection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using plistinspection::keysOf;
using plistinspection::parsed;
using plistinspection::Plist;
using plistinspection::xmlOf;

// Wraps body in a plist element and reads it. A text that does not parse is reported with
// ADD_FAILURE, as ASSERT cannot be used in a function that returns a value, and null comes back,
// so callers assert the pointer before using it.
std::unique_ptr<SharedLibrary> read(const std::string& body) {
    const std::string xml = "<plist version=\"1.0\">" + body + "</plist>";
    auto library = SharedLibrary::fromBytes(xml.data(), xml.size());
    if (library == nullptr) {
        ADD_FAILURE() << "test library does not parse: " << body;
    }
    return library;
}

} // namespace

// --- sharing --------------------------------------------------------------

TEST(LibrarySharing, PutsEachShareAtTheTop) {
    SharedLibrary library;
    library.insertFront("project A", "A\nBy Ann", nullptr);
    library.insertFront("project B", "B\nBy Bo", nullptr);

    ASSERT_EQ(library.count(), 2u);
    EXPECT_EQ(library.project(0), "project B");
    EXPECT_EQ(library.info(0), "B\nBy Bo");
    EXPECT_EQ(library.project(1), "project A");

    // Read again with libplist itself, so the order in the written text is checked apart from the
    // library's own accessors.
    const Plist written = parsed(library.toXml());
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(plist_array_get_size(written.get()), 2u);
    char* project = nullptr;
    plist_get_string_val(plist_dict_get_item(plist_array_get_item(written.get(), 0), "project"),
                         &project);
    ASSERT_NE(project, nullptr);
    EXPECT_STREQ(project, "project B");
    // plist_get_string_val hands out a copy that the caller frees.
    free(project);
}

TEST(LibrarySharing, KeepsTheOlderEntriesOfAReadLibraryBelowTheNewOne) {
    const auto library = read("<array><dict><key>project</key><string>old</string></dict>"
                              "<string>not an entry</string></array>");
    ASSERT_NE(library, nullptr);
    library->insertFront("new", "N\nBy ", nullptr);
    // The plain string counts as an entry and keeps its row, though it has no project to give.
    ASSERT_EQ(library->count(), 3u);
    EXPECT_EQ(library->project(0), "new");
    EXPECT_EQ(library->project(1), "old");
    EXPECT_EQ(library->project(2), std::nullopt);
}

struct PictureCase {
    const char* name;
    std::optional<Bytes> tiff; // nullopt: no picture at all
    // Keys expected in the written entry; a third one means the picture was stored, and the test
    // branches on that.
    std::vector<std::string> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(SharedPicture, IsStoredAsDataOnlyWhenThereAreBytes) {
    const PictureCase& c = GetParam();
    SharedLibrary library;
    // Passes null for no picture and a pointer to an empty vector for an empty one. Both leave the
    // image key out, so an entry shared with an empty picture reads back as nullopt and not as
    // empty bytes.
    library.insertFront("22 serialization::archive 18", "Song\nBy Ann",
                        c.tiff ? &*c.tiff : nullptr);

    const Plist written = parsed(library.toXml());
    ASSERT_NE(written, nullptr);
    plist_t entry = plist_array_get_item(written.get(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_THAT(keysOf(entry), testing::UnorderedElementsAreArray(c.keys));
    plist_t image = plist_dict_get_item(entry, "image");
    if (c.keys.size() == 3) {
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(plist_get_node_type(image), PLIST_DATA);
        std::uint64_t length = 0;
        // The pointer leads into the node's own buffer: it is not freed and is good only while
        // written lives.
        const char* data = plist_get_data_ptr(image, &length);
        EXPECT_EQ(Bytes(data, data + length), *c.tiff);
        EXPECT_EQ(library.image(0), c.tiff);
    } else {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(library.image(0), std::nullopt);
    }
}

Bytes tiffLike() {
    Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (int i = 0; i < 5000; ++i) {
        // 7 and 256 have no common factor, so the low byte runs through all 256 values before it
        // repeats, and 5000 rounds cover them many times.
        bytes.push_back(static_cast<std::uint8_t>(i * 7)); // every byte value, zeros too
    }
    return bytes;
}

// The names end up in the test names, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , SharedPicture,
    testing::Values(PictureCase{"None", std::nullopt, {"project", "info"}},
                    PictureCase{"Empty", Bytes{}, {"project", "info"}},
                    PictureCase{"Tiff", tiffLike(), {"project", "info", "image"}}),
    [](const testing::TestParamInfo<PictureCase>& test) { return std::string(test.param.name); });

TEST(LibrarySharing, StoresTextsWithMarkupCharactersAsTheyAre) {
    SharedLibrary library;
    // Holds characters that XML must escape, a CDATA end mark and a two-byte UTF-8 letter; all
    // have to survive writing and reading.
    const std::string project = "22 serialization::archive 18 <&> \"q\" ]]> \xc3\xa9";
    library.insertFront(project, "<Song> & \"More\"\nBy Ann", nullptr);
    const std::string xml = library.toXml();
    const auto again = SharedLibrary::fromBytes(xml.data(), xml.size());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->project(0), project);
    EXPECT_EQ(again->info(0), "<Song> & \"More\"\nBy Ann");
}

// --- entries edited by hand -----------------------------------------------

const char kEditedLibrary[] =
    "<array>"
    /* 0 */ "<dict><key>project</key><string>P0</string><key>info</key><string>I0</string>"
    "<key>image</key><data></data><key>rating</key><integer>5</integer></dict>"
    /* 1 */ "<string>just text</string>"
    /* 2 */ "<dict><key>info</key><string>no project</string></dict>"
    /* 3 */ "<dict><key>project</key><integer>7</integer><key>info</key><data>SQ==</data>"
    "<key>image</key><string>not data</string></dict>"
    /* 4 */ "<array><string>P4</string></array>"
    /* 5 */ "<dict/>"
    /* 6 */ "<dict><key>project</key><string></string><key>info</key>"
    "<dict><key>title</key><string>T</string></dict></dict>"
    "</array>";

struct FieldCase {
    const char* name;
    // May lie past the last row; the accessors then give nullopt.
    std::size_t row;
    std::optional<std::string> project;
    std::optional<std::string> info;
    std::optional<Bytes> image;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class EditedEntryFields : public testing::TestWithParam<FieldCase> {};

TEST_P(EditedEntryFields, GiveOnlyValuesOfTheRightType) {
    const FieldCase& c = GetParam();
    const auto library = read(kEditedLibrary);
    ASSERT_NE(library, nullptr);
    // Entries that are no dictionaries count too, so a row is the position in the array.
    ASSERT_EQ(library->count(), 7u);
    EXPECT_EQ(library->project(c.row), c.project);
    EXPECT_EQ(library->info(c.row), c.info);
    EXPECT_EQ(library->image(c.row), c.image);
}

// A key that is there with an empty value is told from one that is missing: row 0 gives empty
// bytes and row 6 an empty project text, where row 5 gives nullopt. Row 3 has all three keys but
// with the wrong types, which are not converted. The -1 becomes the largest size_t and so lies
// past the end.
INSTANTIATE_TEST_SUITE_P(
    , EditedEntryFields,
    testing::Values(FieldCase{"ExtraKeyAndEmptyPicture", 0, "P0", "I0", Bytes{}},
                    FieldCase{"NotADictionary", 1, std::nullopt, std::nullopt, std::nullopt},
                    FieldCase{"MissingKeys", 2, std::nullopt, "no project", std::nullopt},
                    FieldCase{"ValuesOfOtherTypes", 3, std::nullopt, std::nullopt, std::nullopt},
                    FieldCase{"AnArray", 4, std::nullopt, std::nullopt, std::nullopt},
                    FieldCase{"EmptyDictionary", 5, std::nullopt, std::nullopt, std::nullopt},
                    FieldCase{"EmptyProjectNestedInfo", 6, "", std::nullopt, std::nullopt},
                    FieldCase{"RowPastTheEnd", 7, std::nullopt, std::nullopt, std::nullopt},
                    FieldCase{"NegativeRow", static_cast<std::size_t>(-1), std::nullopt,
                              std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<FieldCase>& test) { return std::string(test.param.name); });

TEST(EditedEntries, AnswerAnyKeyForATableColumn) {
    const auto library = read(kEditedLibrary);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->text(6, "project"), "");
    EXPECT_EQ(library->text(0, "rating"), std::nullopt);
    EXPECT_EQ(library->text(0, "no such key"), std::nullopt);
    // The accessor goes by the value's type and not by the key: info is data here, so bytes gives
    // it while info(3) gives nullopt.
    EXPECT_EQ(library->bytes(3, "info"), (Bytes{'I'}));
    EXPECT_EQ(library->bytes(3, "image"), std::nullopt);
}

TEST(EditedEntries, AreWrittenBackWholeBelowANewShare) {
    const auto library = read(kEditedLibrary);
    ASSERT_NE(library, nullptr);
    // Taken from the library's own output before the share, so both sides of the comparison have
    // been through the same writer and differ only where the share changed an entry.
    const Plist before = parsed(library->toXml());
    library->insertFront("new", "N\nBy Ann", nullptr);
    const Plist after = parsed(library->toXml());
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);

    ASSERT_EQ(plist_array_get_size(after.get()), 8u);
    for (std::uint32_t row = 0; row < 7; ++row) {
        // The share moved each old entry down by one, hence row + 1.
        EXPECT_EQ(xmlOf(plist_array_get_item(after.get(), row + 1)),
                  xmlOf(plist_array_get_item(before.get(), row)))
            << "entry " << row;
    }
    // And what was read is what the hand-edited text said, key for key.
    EXPECT_THAT(keysOf(plist_array_get_item(after.get(), 1)),
                testing::UnorderedElementsAre("project", "info", "image", "rating"));
    plist_t rating = plist_dict_get_item(plist_array_get_item(after.get(), 1), "rating");
    // Starts at 0, so a rating that is lost or no longer an integer cannot pass for 5.
    std::uint64_t value = 0;
    plist_get_uint_val(rating, &value);
    EXPECT_EQ(value, 5u);
}

// --- an entry's info back into its title and name ---------------------------

struct InfoCase {
    const char* name;
    const char* info;
    const char* title;
    const char* author;
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class InfoSplit : public testing::TestWithParam<InfoCase> {};

// splitInfo cuts at the last line break followed by "By" and a space, since a title may hold the
// same text: "Song", "By the river", "By Ann" on three lines gives the first two as the title and
// Ann as the name. Without such a mark the whole text is the title and the name is empty, and a
// bare mark gives two empty parts.
TEST_P(InfoSplit, GivesBackTheTitleAndTheNameItWasMadeFrom) {
    const LibraryEntry::InfoParts parts = LibraryEntry::splitInfo(GetParam().info);
    EXPECT_EQ(parts.title, GetParam().title);
    EXPECT_EQ(parts.name, GetParam().author);
}

INSTANTIATE_TEST_SUITE_P(
    , InfoSplit,
    testing::Values(InfoCase{"ATitleAndAName", "Song\nBy Ann", "Song", "Ann"},
                    InfoCase{"NeitherGiven", "\nBy ", "", ""},
                    InfoCase{"ATitleOfTwoLines", "Song\nsecond take\nBy Ann", "Song\nsecond take",
                             "Ann"},
                    InfoCase{"ATitleWhoseSecondLineStartsWithBy", "Song\nBy the river\nBy Ann",
                             "Song\nBy the river", "Ann"},
                    InfoCase{"AHandEditedInfoWithoutAName", "Just a title", "Just a title", ""}),
    [](const testing::TestParamInfo<InfoCase>& test) { return std::string(test.param.name); });
