// The project's tempo and beats beside the archive text, through a library
// written out and read back as a peer would get it.

#include "library/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

struct TempoCase {
    double bpm;
    std::int64_t beats;
};

class LibraryTempo : public testing::TestWithParam<TempoCase> {};

TEST_P(LibraryTempo, ASharedEntrysTempoAndBeatsReadBackExactly) {
    const TempoCase c = GetParam();
    LibraryEntry entry("archive text", "Song\nBy Ann", nullptr);
    entry.setReal(LibraryEntry::kTempoKey, c.bpm);
    entry.setInteger(LibraryEntry::kBeatsKey, c.beats);
    SharedLibrary library;
    library.insertFront(entry);
    const std::string xml = library.toXml();
    // Looked for in the text itself, since a mistake shared by the writer and the reader would not
    // show in the round trip.
    EXPECT_NE(xml.find("<key>tempo</key>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<key>beats</key>"), std::string::npos) << xml;

    const auto back = SharedLibrary::fromBytes(xml.data(), xml.size());
    // Bytes that cannot be read give a null library, and asserting here stops the test before back
    // is used.
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_EQ(back->real(0, LibraryEntry::kTempoKey), c.bpm);
    EXPECT_EQ(back->integer(0, LibraryEntry::kBeatsKey), c.beats);
    EXPECT_EQ(back->project(0), "archive text") << "the archive text is untouched";
    EXPECT_EQ(back->toXml(), xml) << "a library read back writes the same bytes";
}

// 97.123456789012 is the case that needs many digits: written with six significant ones it would
// come back as 97.1235 and fail the exact comparison.
INSTANTIATE_TEST_SUITE_P(Tempi, LibraryTempo,
                         testing::Values(TempoCase{120.0, 8}, TempoCase{90.0, 4},
                                         TempoCase{97.123456789012, 7}, TempoCase{30.0, 64},
                                         TempoCase{300.0, 1}));

TEST(LibraryTempo, AnOlderEntryHasNeitherKeyAndValuesOfOtherTypesAreNotRead) {
    // The first entry has neither key. The second has both, but tempo is a string and beats a
    // real, and neither is converted, not even a real 4 into the integer 4, so both rows give
    // nullopt.
    const std::string xml = "<plist version=\"1.0\"><array>"
                            "<dict><key>project</key><string>P</string></dict>"
                            "<dict><key>project</key><string>P</string>"
                            "<key>tempo</key><string>90</string>"
                            "<key>beats</key><real>4</real></dict>"
                            "</array></plist>";
    const auto library = SharedLibrary::fromBytes(xml.data(), xml.size());
    ASSERT_NE(library, nullptr);
    for (std::size_t row : {0u, 1u}) {
        EXPECT_EQ(library->real(row, LibraryEntry::kTempoKey), std::nullopt) << row;
        EXPECT_EQ(library->integer(row, LibraryEntry::kBeatsKey), std::nullopt) << row;
    }
}

} // namespace
