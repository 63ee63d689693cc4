// Any bytes as the library file: the reader must refuse them or give a
// library whose every row can be asked for and which either names an entry
// a rewrite would change or takes a new share on top, and whose XML reads
// back whole, the new share included, and stays the same when written again
// (a rewrite loses nothing).

#include "library/PlistShape.h"
#include "library/SharedLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The height of the tree libplist wrote: one tab of indent per level below
// the root, and text never starts a line with "<" since it is written as
// "&lt;".
std::size_t xmlHeight(const std::string& xml) {
    std::size_t deepest = 0;
    std::size_t line = 0;
    while (line < xml.size()) {
        const std::size_t tabs = xml.find_first_not_of('\t', line);
        if (tabs == std::string::npos) {
            break;
        }
        if (xml[tabs] == '<') {
            deepest = std::max(deepest, tabs - line + 1);
        }
        const std::size_t end = xml.find('\n', tabs);
        line = end == std::string::npos ? xml.size() : end + 1;
    }
    return deepest;
}

// The bytes as a text the window's fields could give: each character XML
// can carry kept, every other byte dropped.
std::string fieldText(const std::uint8_t* data, std::size_t size) {
    std::string text;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = 1;
        while (length <= 4 && at + length <= size &&
               !plistshape::xmlCarries(
                   std::string_view(reinterpret_cast<const char*>(data + at), length))) {
            ++length;
        }
        if (length <= 4 && at + length <= size) {
            text.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
        } else {
            ++at;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto library = SharedLibrary::fromBytes(reinterpret_cast<const char*>(data), size);
    if (library == nullptr) {
        return 0;
    }
    const std::size_t count = library->count();
    for (std::size_t row = 0; row <= count; ++row) {
        const auto project = library->project(row);
        const auto info = library->info(row);
        const auto image = library->image(row);
        check(row < count || (!project && !info && !image));
        (void)library->text(row, "image");
        (void)library->bytes(row, "project");
    }
    // A file written elsewhere may hold values this form cannot keep: the
    // library names the entry, and is not written.
    if (const auto unwritable = library->unwritable()) {
        check(unwritable->row < count);
        return 0;
    }
    const std::string before = library->toXml();
    check(!before.empty());
    check(xmlHeight(before) <= SharedLibrary::kMaxDepth);
    // Other readers turn a raw carriage return into a line feed.
    check(before.find('\r') == std::string::npos);

    // The share's texts and picture come from the input too, to put every
    // character the fields let through the writer's escaping.
    const std::string project = fieldText(data, std::min<std::size_t>(size, 512));
    // Cut at a character's start, as a field holds whole characters.
    std::size_t half = project.size() / 2;
    while (half > 0 && (static_cast<unsigned char>(project[half]) & 0xc0) == 0x80) {
        --half;
    }
    const std::string info = project.substr(0, half) + "\nBy " + project;
    const std::vector<std::uint8_t> tiff(data, data + std::min<std::size_t>(size, 64));
    library->insertFront(project, info, &tiff);
    check(library->count() == count + 1);

    const std::string xml = library->toXml();
    const auto again = SharedLibrary::fromBytes(xml.data(), xml.size());
    check(again != nullptr);
    check(again->count() == count + 1);
    check(again->project(0) == project);
    check(again->info(0) == info);
    check(again->image(0) == tiff);
    check(again->toXml() == xml);
    return 0;
}
