#pragma once

// What libplist 2.2 cannot be trusted with, checked around its calls: shapes
// that would crash it or exhaust time or memory (checked on the bytes before
// it reads them), values its XML writer would change or make unreadable for
// other property-list readers (checked on the tree it read), and the two
// things its XML writer gets wrong (mended on the text it wrote). Each check
// mirrors that version's code; the build refuses any other version.

#include "library/Plist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Why bytes were not taken as a property list of the expected shape.
enum class PlistRefusal {
    None,
    NotAPropertyList, // not XML or binary property-list syntax, or empty
    WrongRoot,        // a property list whose root is not the expected container
    TooDeep,          // nested deeper than any library entry needs
    TooLarge,         // more bytes, nodes or character references than the reader takes
    Unwritable,       // a value that writing back would change or make unreadable
};

namespace plistshape {

// Lists nested deeper than this many levels (the array itself, an entry, a
// value: three) are refused; libplist recurses once per level.
constexpr std::size_t kMaxDepth = 64;
// Nodes libplist would build, in either format.
constexpr std::uint64_t kMaxNodes = std::uint64_t{1} << 21;
// libplist spends about this many bytes of memory on each node it builds
// (bench/LibraryReadBench measures 110 to 130).
constexpr std::uint64_t kNodeBytes = 128;
// Whether a file of `bytes` may build `nodes`: at most kMaxNodes, and no
// more than twice the file's size plus 32 MiB in nodes, so that a
// file of tiny values cannot take many times its size in memory.
constexpr bool nodesFit(std::uint64_t nodes, std::uint64_t bytes) {
    return nodes <= kMaxNodes && nodes * kNodeBytes <= 2 * bytes + (std::uint64_t{32} << 20);
}
// Bytes of a file as read; with the node cap this keeps a read of any
// accepted file within about a second and a few times its size in memory.
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

// Before plist_from_xml: nesting, node count, the work its entity decoding
// does (each reference moves the rest of its text), and integers it would
// silently clamp. `text` must end with a zero byte after its size.
PlistRefusal xmlFits(std::string_view text);
// Before plist_from_bin: offsets, references, cycles, height, expanded size,
// zero characters and dates XML cannot hold.
PlistRefusal binaryFits(const unsigned char* data, std::size_t size);
// After reading: every key and string holds only characters XML 1.0 can
// carry, every date is a whole second of the years 1 to 9999, and (for
// binary lists, whose reader keeps repeated keys) no dictionary repeats a key.
PlistRefusal treeWritesBack(plist_t root, bool binary);

// Whether libplist's XML writer keeps a date of these seconds from 2001: it
// writes whole seconds (the years are given four digits by toXml), and an
// empty <date/> (which reads back as 2001) for what it cannot format, so
// fractions of a second and dates outside the years 1 to 9999 would change.
bool dateFits(double seconds);

// The property list held by `size` bytes of XML or binary, with every check
// above, if its root is of type `root`; else nullptr and *why (if given)
// says why.
Plist read(const char* data, std::size_t size, plist_type root, PlistRefusal* why = nullptr);

// Whether XML 1.0 can carry this UTF-8 text: valid UTF-8 without C0 controls
// other than tab, line feed and carriage return, and without U+FFFE, U+FFFF.
bool xmlCarries(std::string_view text);

// The tree as XML that any property-list reader reads back to the same
// values: libplist's text with carriage returns written as character
// references (a reader turns a raw one into a line feed) and four-digit
// years (libplist writes "999-12-31..."). Empty if libplist gives nothing.
std::string toXml(plist_t node);

} // namespace plistshape
