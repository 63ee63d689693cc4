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
    static constexpr std::size_t kMaxDepth = 64;

    // The library held by an XML or binary property list. nullptr when the
    // bytes are not a property list or its root is not an array.
    static std::unique_ptr<SharedLibrary> fromBytes(const char* data, std::size_t size);
    // One entry on its own (a project file): the same checks, but the root is
    // the entry's dictionary. The library of that one entry, or nullptr.
    static std::unique_ptr<SharedLibrary> fromEntryBytes(const char* data, std::size_t size);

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
    std::optional<std::vector<std::uint8_t>> bytes(std::size_t row, const std::string& key) const;

    // A new entry at row 0; the others keep their order. "image" is stored
    // only when tiff is given and holds bytes.
    void insertFront(const std::string& project, const std::string& info,
                     const std::vector<std::uint8_t>* tiff);

    // The whole array as an XML property list, the form the file is written in.
    std::string toXml() const;
    // One entry alone as an XML property list, the form of a project file;
    // empty when the row is outside the library or holds no dictionary.
    std::string entryXml(std::size_t row) const;

private:
    explicit SharedLibrary(void* array);

    void* m_array; // plist_t of type PLIST_ARRAY, owned
};
