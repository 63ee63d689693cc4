#pragma once

// The shared-project library in memory: the property list read from the
// library file, an array of entries with the newest share first. Each entry
// written here is a dictionary of "project" and "info" (strings) and, when
// the share had a picture, "image" (TIFF bytes as data).
//
// The array is kept as libplist's own tree, exactly as read, so that writing
// it back loses nothing a hand-edited file held: entries that are not
// dictionaries, keys of its own, values of any type. The accessors look at
// what is there and give nothing for what is not.
//
// The file can come from anywhere, so fromBytes is a trust boundary: it takes
// any bytes and either gives a library or nullptr. No toolkit. Main thread.

#include "library/LibraryEntry.h"
#include "library/Plist.h"
#include "library/PlistShape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SharedLibrary {
public:
    // An empty library, as for a first launch without a file.
    SharedLibrary();
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Lists nested deeper than this many levels (the array itself, an entry,
    // a value: three) are refused; libplist recurses once per level.
    static constexpr std::size_t kMaxDepth = plistshape::kMaxDepth;
    // Files larger than this are refused.
    static constexpr std::size_t kMaxBytes = plistshape::kMaxBytes;

    // The library held by an XML or binary property list. nullptr when the
    // bytes are not a property list, its root is not an array or it fails a
    // check of plistshape; *why (if given) says which. Values that would not
    // write back are kept: see unwritable().
    static std::unique_ptr<SharedLibrary> fromBytes(const char* data, std::size_t size,
                                                    PlistRefusal* why = nullptr);

    std::size_t count() const;

    // An entry's values. nullopt when the row is outside the library, the
    // entry is not a dictionary, the key is absent or holds another type.
    // A negative int row converts to a row outside the library.
    std::optional<std::string> project(std::size_t row) const;
    std::optional<std::string> info(std::size_t row) const;
    std::optional<std::vector<std::uint8_t>> image(std::size_t row) const;
    // The same for any key (a string value, a data value), for a table
    // column named after its key.
    std::optional<std::string> text(std::size_t row, const std::string& key) const;
    std::optional<double> real(std::size_t row, const std::string& key) const;
    std::optional<std::int64_t> integer(std::size_t row, const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> bytes(std::size_t row, const std::string& key) const;

    // A new entry at row 0; the others keep their order. "image" is stored
    // only when tiff is given and holds bytes.
    void insertFront(const std::string& project, const std::string& info,
                     const std::vector<std::uint8_t>* tiff);
    // A copy of `entry` at row 0.
    void insertFront(const LibraryEntry& entry);
    // Row `row` as an entry of its own (a copy); nullopt when the row is
    // outside the library or not a dictionary.
    std::optional<LibraryEntry> entry(std::size_t row) const;

    // The first row whose project, info and image are the entry's.
    std::optional<std::size_t> find(const LibraryEntry& entry) const;

    // The first entry, and its key, whose value the file's form cannot hold
    // (a file written elsewhere may have one); nullopt when every value
    // writes back as read.
    std::optional<plistshape::Unwritable> unwritable() const;

    // The whole array as an XML property list, the form the file is written
    // in, which any property-list reader reads back to the same values when
    // unwritable() finds nothing.
    std::string toXml() const;

private:
    explicit SharedLibrary(Plist array);
    plist_t entryAt(std::size_t row) const;

    Plist m_array; // PLIST_ARRAY
};
