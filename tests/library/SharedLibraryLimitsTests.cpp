// The reader's bounds, on both sides: the nodes an XML list may build
// (binary ones are bounded alike) and the size of a file; entity references
// cost no more than their bytes. Just inside each bound a library is read whole; just past it the
// bytes are refused, before libplist spends time or memory on them.

#include "library/SharedLibrary.h"
#include "tests/library/LibraryTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string list(const std::string& body) {
    return "<plist version=\"1.0\"><array>" + body + "</array></plist>";
}

using librarytexts::repeated;

struct LimitCase {
    const char* name;
    std::function<std::string()> bytes;
    PlistRefusal expected;
    std::size_t entries; // when taken
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderBound : public testing::TestWithParam<LimitCase> {};

TEST_P(ReaderBound, TakesWhatFitsAndRefusesWhatDoesNot) {
    const LimitCase& c = GetParam();
    const std::string bytes = c.bytes();
    PlistRefusal why = PlistRefusal::None;
    const auto library = SharedLibrary::fromBytes(bytes.data(), bytes.size(), &why);
    EXPECT_EQ(why, c.expected);
    if (c.expected == PlistRefusal::None) {
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->count(), c.entries);
    } else {
        EXPECT_EQ(library, nullptr);
    }
}

constexpr std::size_t kNodes = std::size_t{1} << 21;

// The most "<true/>" values a list may hold by the node budget: <plist> and
// <array> are nodes too.
std::size_t tinyNodesThatFit() {
    const std::size_t frame = list("").size();
    std::size_t values = 0;
    while (plistshape::nodesFit(values + 1 + 2, frame + 7 * (values + 1))) {
        values += 1;
    }
    return values;
}

INSTANTIATE_TEST_SUITE_P(
    , ReaderBound,
    testing::Values(
        // 1.3 MB holding one string of 10^5 "&lt;array&gt;": seconds in
        // libplist's own decoding, growing with the square of the count.
        LimitCase{"AHundredThousandEscapedTagsInOneString",
                  [] { return list("<string>" + repeated("&lt;array&gt;", 100000) + "</string>"); },
                  PlistRefusal::None, 1},
        LimitCase{"AMillionReferencesInOneKeyAtTheSizeCap",
                  [] {
                      return list("<dict><key>" + repeated("&#x1F3B8;", 1000000) +
                                  "</key><true/></dict>");
                  },
                  PlistRefusal::None, 1},
        LimitCase{"AThousandEscapedTagsInOneString",
                  [] { return list("<string>" + repeated("&lt;array&gt;", 1000) + "</string>"); },
                  PlistRefusal::None, 1},
        LimitCase{"ManyStringsWithAFewReferencesEach",
                  [] { return list(repeated("<string>&lt;b&gt; &amp; more</string>", 50000)); },
                  PlistRefusal::None, 50000},
        // Tiny values: as many as their bytes pay for, and one more.
        LimitCase{"AsManyTinyNodesAsTheirBytesPayFor",
                  [] { return list(repeated("<true/>", tinyNodesThatFit())); }, PlistRefusal::None,
                  tinyNodesThatFit()},
        LimitCase{"OneTinyNodeMore",
                  [] { return list(repeated("<true/>", tinyNodesThatFit() + 1)); },
                  PlistRefusal::TooLarge, 0},
        // 14 MB holding 2^21 values: 17 times its size in memory.
        LimitCase{"TwoTo21TinyNodes", [] { return list(repeated("<true/>", kNodes - 2)); },
                  PlistRefusal::TooLarge, 0},
        LimitCase{
            "NodesPastTheCapInsideEntries",
            [] { return list(repeated("<dict><key>k</key><false/></dict>", kNodes / 3 + 1)); },
            PlistRefusal::TooLarge, 0},
        LimitCase{"OneBytePastTheSizeCap",
                  [] {
                      const std::string empty = list("");
                      return list(std::string(SharedLibrary::kMaxBytes + 1 - empty.size(), ' '));
                  },
                  PlistRefusal::TooLarge, 0}),
    [](const testing::TestParamInfo<LimitCase>& test) { return std::string(test.param.name); });

TEST(ReaderReferences, AreDecodedWhereTaken) {
    const std::string bytes = list("<dict><key>info</key><string>" +
                                   repeated("&lt;a&gt;&#13;", 500) + "</string></dict>");
    const auto library = SharedLibrary::fromBytes(bytes.data(), bytes.size());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->info(0), repeated("<a>\r", 500));
}

} // namespace
