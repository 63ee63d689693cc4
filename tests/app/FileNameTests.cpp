/*
 * Checks the conversion between raw file-name bytes and QString in both directions. A table of
 * byte strings goes through filename::fromBytes and back through filename::toBytes, and the
 * strings that are valid UTF-8 are also compared with Qt's own decoding.
 */
#include "app/FileName.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* name;
    std::string bytes;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

// Whatever the bytes, the name comes back as they were; Qt's own
// decodeName and encodeName lose every byte that is not UTF-8.
TEST_P(FileNames, ComeBackAsTheSameBytes) {
    const QByteArray bytes = QByteArray::fromStdString(GetParam().bytes);
    EXPECT_EQ(filename::toBytes(filename::fromBytes(bytes)), bytes);
}

TEST_P(FileNames, ThatAreUtf8ReadAsQtReadsThem) {
    const QByteArray bytes = QByteArray::fromStdString(GetParam().bytes);
    // The round trip picks out the valid names. A stray \xff decodes to U+FFFD, which encodes as
    // three other bytes, so such a case passes here without a comparison.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        EXPECT_EQ(filename::fromBytes(bytes), QFile::decodeName(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FileNames,
    ::testing::Values(NameCase{"Ascii", "/tmp/song.brindova"},
                      NameCase{"Utf8", "/tmp/\xc3\xa9t\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb8.wav"},
                      NameCase{"StrayBytes", "/tmp/\xff\xfe.brindova"},
                      NameCase{"Latin1Folder", "/tmp/\xe9t\xe9/out\x80.flac"},
                      NameCase{"CutSequence", "a\xe2\x99"},
                      NameCase{"EncodedSurrogate", "\xed\xb3\xbf"},
                      NameCase{"Overlong", "\xc0\xaf"},
                      NameCase{"EscapeLookalike", "\xf3\xb0\x80\x80"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
