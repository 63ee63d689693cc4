/*
 * Keeps one entry as a libplist dictionary that the object owns, and moves values between its
 * nodes and standard C++ types. Bytes from outside pass through fromBytes, which parses and checks
 * them before an entry exists; toXml writes the whole dictionary, unfamiliar keys included.
 * Setters put a fresh node under the key, and getters hand out copies, so a result outlives the
 * entry. The member getters forward to the static ones, which take a dictionary node they do not
 * own.
 */
#include "library/LibraryEntry.h"

#include <cassert>
#include <cmath>

LibraryEntry::LibraryEntry(const std::string& project, const std::string& info,
                           const std::vector<std::uint8_t>* tiff)
    : m_dict(plist_new_dict()) {
    // Checked only in builds with assertions on; elsewhere the caller alone keeps this rule.
    assert(plistshape::xmlCarries(project) && plistshape::xmlCarries(info));
    // The dictionary takes over each new node and frees it with the tree, so nothing here is
    // released by hand.
    plist_dict_set_item(m_dict.get(), kProjectKey, plist_new_string(project.c_str()));
    plist_dict_set_item(m_dict.get(), kInfoKey, plist_new_string(info.c_str()));
    // Null and empty both leave the key out, so image() gives nullopt rather than an empty vector.
    if (tiff != nullptr && !tiff->empty()) {
        plist_dict_set_item(
            m_dict.get(), kImageKey,
            plist_new_data(reinterpret_cast<const char*>(tiff->data()), tiff->size()));
    }
}

LibraryEntry::InfoParts LibraryEntry::splitInfo(const std::string& info) {
    static const std::string by = "\nBy ";
    // Searching from the end keeps a title that holds the marker whole: "Song\nBy the Sea\nBy Ann"
    // splits at 15 into "Song\nBy the Sea" and "Ann".
    const std::size_t at = info.rfind(by);
    if (at == std::string::npos) {
        return {info, std::string()};
    }
    return {info.substr(0, at), info.substr(at + by.size())};
}

void LibraryEntry::setText(const std::string& key, const std::string& value) {
    assert(plistshape::xmlCarries(value));
    plist_dict_set_item(m_dict.get(), key.c_str(), plist_new_string(value.c_str()));
}

// plist_copy duplicates the whole tree, so changing one entry leaves the other alone.
LibraryEntry::LibraryEntry(const LibraryEntry& other) : m_dict(plist_copy(other.m_dict.get())) {}

LibraryEntry& LibraryEntry::operator=(const LibraryEntry& other) {
    if (this != &other) {
        // The copy is made before reset frees the old tree; the test above only spares a needless
        // copy on self-assignment.
        m_dict.reset(plist_copy(other.m_dict.get()));
    }
    return *this;
}

std::optional<LibraryEntry> LibraryEntry::fromBytes(const char* data, std::size_t size,
                                                    PlistRefusal* why) {
    Plist dict = plistshape::read(data, size, PLIST_DICT, why);
    if (dict == nullptr) {
        return std::nullopt;
    }
    // A project file is written from what was read: it must come back.
    if (plistshape::unwritableIn(dict.get())) {
        if (why != nullptr) {
            *why = PlistRefusal::Unwritable;
        }
        return std::nullopt;
    }
    // Hands the tree over without copying it.
    return LibraryEntry(std::move(dict));
}

std::string LibraryEntry::toXml() const {
    return plistshape::toXml(m_dict.get());
}

std::optional<std::string> LibraryEntry::text(const std::string& key) const {
    return textIn(m_dict.get(), key);
}

std::optional<std::vector<std::uint8_t>> LibraryEntry::bytes(const std::string& key) const {
    return bytesIn(m_dict.get(), key);
}

void LibraryEntry::setReal(const std::string& key, double value) {
    assert(std::isfinite(value));
    plist_dict_set_item(m_dict.get(), key.c_str(), plist_new_real(value));
}

void LibraryEntry::setInteger(const std::string& key, std::int64_t value) {
    // A negative value wraps to its unsigned 64-bit pattern, -1 to 18446744073709551615, and
    // integerIn casts it back.
    plist_dict_set_item(m_dict.get(), key.c_str(), plist_new_uint(std::uint64_t(value)));
}

std::optional<double> LibraryEntry::real(const std::string& key) const {
    return realIn(m_dict.get(), key);
}

std::optional<std::int64_t> LibraryEntry::integer(const std::string& key) const {
    return integerIn(m_dict.get(), key);
}

namespace {

// The node returned still belongs to dict: don't free it, or use it once the key is replaced. Null
// stands for a null or non-dictionary dict, a missing key and a value of another type alike.
plist_t valueIn(plist_t dict, const std::string& key, plist_type type) {
    plist_t value = dict != nullptr && plist_get_node_type(dict) == PLIST_DICT
                        ? plist_dict_get_item(dict, key.c_str())
                        : nullptr;
    return value != nullptr && plist_get_node_type(value) == type ? value : nullptr;
}

} // namespace

std::optional<double> LibraryEntry::realIn(plist_t dict, const std::string& key) {
    // No conversion between number types: a value stored by setInteger reads as nullopt here.
    plist_t value = valueIn(dict, key, PLIST_REAL);
    if (value == nullptr) {
        return std::nullopt;
    }
    double real = 0.0;
    plist_get_real_val(value, &real);
    return real;
}

std::optional<std::int64_t> LibraryEntry::integerIn(plist_t dict, const std::string& key) {
    plist_t value = valueIn(dict, key, PLIST_UINT);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::uint64_t integer = 0;
    plist_get_uint_val(value, &integer);
    return std::int64_t(integer); // the file's negative values come back as written
}

std::optional<std::string> LibraryEntry::textIn(plist_t dict, const std::string& key) {
    plist_t value = dict != nullptr && plist_get_node_type(dict) == PLIST_DICT
                        ? plist_dict_get_item(dict, key.c_str())
                        : nullptr;
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* chars = plist_get_string_ptr(value, &length);
    if (chars == nullptr) {
        // The key exists and holds a string, so this is empty text, not nullopt.
        return std::string();
    }
    // The explicit length spares a search for the terminator.
    return std::string(chars, length);
}

std::optional<std::vector<std::uint8_t>> LibraryEntry::bytesIn(plist_t dict,
                                                               const std::string& key) {
    plist_t value = dict != nullptr && plist_get_node_type(dict) == PLIST_DICT
                        ? plist_dict_get_item(dict, key.c_str())
                        : nullptr;
    if (value == nullptr || plist_get_node_type(value) != PLIST_DATA) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    // The pointer leads into the node's own storage, hence the copy below.
    const auto* first = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(value, &length));
    if (first == nullptr) {
        return std::vector<std::uint8_t>();
    }
    return std::vector<std::uint8_t>(first, first + length);
}
