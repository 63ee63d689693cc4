#include "library/PlistShape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// Every check below follows libplist 2.2's own code (xplist.c, bplist.c).
static_assert(BRINDOVA_LIBPLIST_VERSION / 100 == 202,
              "re-read libplist's readers and XML writer and mend the checks here");

namespace {

constexpr double kYear1 = -63113904000.0;     // 0001-01-01, in seconds from 2001
constexpr double kYear10000 = 252423993600.0; // 10000-01-01

// The seconds a date node holds, through the binary form: libplist 2.2's
// own getter converts them to 32 bits (the years 1933 to 2069 only). Its XML
// reader gives any date strptime half-reads ("0001-xx-01" is day 0 of year
// 1, in the year 0), so the value, not the text, must be checked.
bool dateWritesBack(plist_t date) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(date, &bin, &length);
    // "bplist00", then the date: 0x33 and a big-endian double.
    constexpr std::uint32_t kAt = 8;
    bool fits = false;
    if (bin != nullptr && length >= kAt + 9 && static_cast<unsigned char>(bin[kAt]) == 0x33) {
        std::uint64_t bits = 0;
        for (std::uint32_t i = 1; i <= 8; ++i) {
            bits = bits << 8 | static_cast<unsigned char>(bin[kAt + i]);
        }
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        fits = plistshape::dateFits(seconds);
    }
    plist_to_bin_free(bin);
    return fits;
}

// Each key and value of a dictionary, in order.
template <typename Visit> void forEachItem(plist_t dict, Visit visit) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (value == nullptr) {
            std::free(key);
            break;
        }
        visit(std::string_view(key != nullptr ? key : ""), value);
        std::free(key);
    }
    std::free(iter);
}

// Whether a dictionary's keys write back: characters XML can carry, none
// repeated. libplist's binary reader keeps every repeat, its XML reader the
// last, so the first value would be gone after a rewrite; a valid list
// never repeats a key.
class KeyCheck {
public:
    bool fits(std::string_view key) {
        return plistshape::xmlCarries(key) && m_keys.emplace(key).second;
    }

private:
    std::unordered_set<std::string> m_keys;
};

// One walk over a value (bounded in height by now, but it needs no
// recursion anyway). Keys and strings: libplist's XML writer copies them
// raw, so a character XML cannot carry makes the whole file unreadable to
// other readers. UIDs exist only in binary lists; written as XML they come
// back as dictionaries.
bool writesBack(plist_t root) {
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_STRING) {
            std::uint64_t length = 0;
            const char* chars = plist_get_string_ptr(node, &length);
            if (chars != nullptr && !plistshape::xmlCarries(std::string_view(chars, length))) {
                return false;
            }
        } else if (type == PLIST_UID) {
            return false;
        } else if (type == PLIST_DATE) {
            if (!dateWritesBack(node)) {
                return false;
            }
        } else if (type == PLIST_ARRAY) {
            const std::vector<plist_t> items = plistshape::childrenOf(node);
            pending.insert(pending.end(), items.begin(), items.end());
        } else if (type == PLIST_DICT) {
            KeyCheck keys;
            bool fits = true;
            forEachItem(node, [&](std::string_view key, plist_t value) {
                fits = keys.fits(key) && fits;
                pending.push_back(value);
            });
            if (!fits) {
                return false;
            }
        }
    }
    return true;
}

// The first key of an entry under which something would not write back.
std::optional<plistshape::Unwritable> unwritableEntry(plist_t item, std::size_t row) {
    if (plist_get_node_type(item) != PLIST_DICT) {
        return writesBack(item) ? std::nullopt
                                : std::optional(plistshape::Unwritable{row, std::string()});
    }
    std::optional<plistshape::Unwritable> found;
    KeyCheck keys;
    forEachItem(item, [&](std::string_view key, plist_t value) {
        if (!found && (!keys.fits(key) || !writesBack(value))) {
            found = plistshape::Unwritable{row, std::string(key)};
        }
    });
    return found;
}

} // namespace

namespace plistshape {

bool dateFits(double seconds) {
    return seconds >= kYear1 && seconds < kYear10000 && seconds == std::floor(seconds);
}

std::optional<Unwritable> unwritableIn(plist_t root) {
    if (plist_get_node_type(root) != PLIST_ARRAY) {
        return unwritableEntry(root, 0);
    }
    plist_array_iter iter = nullptr;
    plist_array_new_iter(root, &iter);
    std::optional<Unwritable> found;
    for (std::size_t row = 0; !found; ++row) {
        plist_t item = nullptr;
        plist_array_next_item(root, iter, &item);
        if (item == nullptr) {
            break;
        }
        found = unwritableEntry(item, row);
    }
    std::free(iter);
    return found;
}

bool xmlCarries(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') {
                return false;
            }
            ++at;
            continue;
        }
        const unsigned length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || lead > 0xf4 || text.size() - at < length) {
            return false;
        }
        std::uint32_t code = lead & (0x7fu >> length);
        for (unsigned i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3fu);
        }
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kShortest[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000) ||
            code == 0xfffe || code == 0xffff) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace plistshape
