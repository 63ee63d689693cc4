/*
 * Keeps the library as one libplist array and works on it in place. Reads by key go from a row
 * through entryAt, which gives a null node for a row outside the array, to LibraryEntry's readers.
 * Entries cross the edge of the class as copies: insertFront puts one in and entry() hands one
 * out, so a later change on one side does not reach the other.
 */
#include "library/SharedLibrary.h"

SharedLibrary::SharedLibrary() : m_array(plist_new_array()) {}

SharedLibrary::SharedLibrary(Plist array) : m_array(std::move(array)) {}

SharedLibrary::~SharedLibrary() = default;

std::unique_ptr<SharedLibrary> SharedLibrary::fromBytes(const char* data, std::size_t size,
                                                        PlistRefusal* why) {
    Plist array = plistshape::read(data, size, PLIST_ARRAY, why);
    if (array == nullptr) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(std::move(array)));
}

std::size_t SharedLibrary::count() const {
    return plist_array_get_size(m_array.get());
}

plist_t SharedLibrary::entryAt(std::size_t row) const {
    // Compared at full width before the cast below: with a 64-bit size_t, row 4294967296 would
    // otherwise narrow to 0 and give the first entry.
    if (row >= count()) {
        return nullptr;
    }
    return plist_array_get_item(m_array.get(), static_cast<std::uint32_t>(row));
}

std::optional<std::string> SharedLibrary::project(std::size_t row) const {
    return text(row, LibraryEntry::kProjectKey);
}

std::optional<std::string> SharedLibrary::info(std::size_t row) const {
    return text(row, LibraryEntry::kInfoKey);
}

std::optional<std::vector<std::uint8_t>> SharedLibrary::image(std::size_t row) const {
    return bytes(row, LibraryEntry::kImageKey);
}

std::optional<std::string> SharedLibrary::text(std::size_t row, const std::string& key) const {
    return LibraryEntry::textIn(entryAt(row), key);
}

std::optional<double> SharedLibrary::real(std::size_t row, const std::string& key) const {
    return LibraryEntry::realIn(entryAt(row), key);
}

std::optional<std::int64_t> SharedLibrary::integer(std::size_t row, const std::string& key) const {
    return LibraryEntry::integerIn(entryAt(row), key);
}

std::optional<std::vector<std::uint8_t>> SharedLibrary::bytes(std::size_t row,
                                                              const std::string& key) const {
    return LibraryEntry::bytesIn(entryAt(row), key);
}

void SharedLibrary::insertFront(const std::string& project, const std::string& info,
                                const std::vector<std::uint8_t>* tiff) {
    insertFront(LibraryEntry(project, info, tiff));
}

void SharedLibrary::insertFront(const LibraryEntry& entry) {
    // The array takes ownership of the node it is given, so it gets a copy and the entry keeps its
    // own. Inserting at 0 moves the old rows up by one, so row numbers held from before are stale.
    plist_array_insert_item(m_array.get(), plist_copy(entry.node()), 0);
}

std::optional<LibraryEntry> SharedLibrary::entry(std::size_t row) const {
    plist_t node = entryAt(row);
    if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) {
        return std::nullopt;
    }
    return LibraryEntry(Plist(plist_copy(node)));
}

std::optional<std::size_t> SharedLibrary::find(const LibraryEntry& entry) const {
    const auto project = entry.project();
    const auto info = entry.info();
    const auto picture = entry.image();
    for (std::size_t row = 0; row < count(); ++row) {
        // The picture is compared last, so its bytes are fetched only for rows whose two strings
        // match. A row that lacks a value never equals an entry that has one.
        if (this->project(row) == project && this->info(row) == info && image(row) == picture) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<plistshape::Unwritable> SharedLibrary::unwritable() const {
    return plistshape::unwritableIn(m_array.get());
}

std::string SharedLibrary::toXml() const {
    return plistshape::toXml(m_array.get());
}
