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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why bytes were not taken as a property list of the expected shape.
enum class PlistRefusal {
    None,
    NotAPropertyList, // not XML or binary property-list syntax, or empty
    WrongRoot,        // a property list whose root is not the expected container
    TooDeep,          // nested deeper than any library entry needs
    TooLarge,         // more bytes or nodes than the reader takes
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

// Before plist_from_xml: nesting, node count and integers it would silently
// clamp. `text` must end with a zero byte after its size.
PlistRefusal xmlFits(std::string_view text);
// XML's line ends as a reader sees them: CR LF and a lone CR become LF.
std::string normalizedLineEnds(std::string_view text);
// The text with the character data of every string and key that holds
// entity or character references decoded into CDATA sections, which
// libplist takes in one pass: its own decoding moves the rest of a text for
// each reference, work that grows with the square of the text. Refuses a
// reference XML does not define.
PlistRefusal decodedReferences(std::string_view text, std::string* out);
// Before plist_from_bin: offsets, references, cycles, height, expanded size,
// and zero characters (libplist cuts a text at one, so the value is lost).
PlistRefusal binaryFits(const unsigned char* data, std::size_t size);
// Where a tree read would not write back as XML to the same values: a key
// or string with a character XML 1.0 cannot carry, a date that is not a
// whole second of the years 1 to 9999, a UID (binary lists only), a key
// repeated in one dictionary (binary lists keep each). `row` is the item of
// an array root (0 for any other root) and `key` the key in that item, or
// in the root dictionary, under which the value lies ("" for the item
// itself).
struct Unwritable {
    std::size_t row = 0;
    std::string key;
};
std::optional<Unwritable> unwritableIn(plist_t root);

// Whether libplist's XML writer keeps a date of these seconds from 2001: it
// writes whole seconds (the years are given four digits by toXml), and an
// empty <date/> (which reads back as 2001) for what it cannot format, so
// fractions of a second and dates outside the years 1 to 9999 would change.
bool dateFits(double seconds);

// The property list held by `size` bytes of XML or binary, with every check
// above before libplist reads it, if its root is of type `root`; else
// nullptr and *why (if given) says why. What the tree holds is not checked:
// see unwritableIn.
Plist read(const char* data, std::size_t size, plist_type root, PlistRefusal* why = nullptr);

// The children of an array or a dictionary, in the order libplist writes
// them; none for any other node.
std::vector<plist_t> childrenOf(plist_t node);

// Whether XML 1.0 can carry this UTF-8 text: valid UTF-8 without C0 controls
// other than tab, line feed and carriage return, and without U+FFFE, U+FFFF.
bool xmlCarries(std::string_view text);

// The tree as XML that any property-list reader reads back to the same
// values (when unwritableIn finds nothing): libplist's text with carriage
// returns written as character references (a reader turns a raw one into a
// line feed), four-digit years (libplist writes "999-12-31...") and the sign
// of a negative zero (libplist writes "0.0"). Empty if libplist gives nothing.
std::string toXml(plist_t node);

} // namespace plistshape
