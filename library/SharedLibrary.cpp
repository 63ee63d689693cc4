#include "library/SharedLibrary.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace {

// libplist 2.2 parses binary lists, writes XML and frees every tree by
// recursion, one call per level, with no limit of its own: some tens of
// thousands of nested arrays (a few hundred kilobytes) overflow the stack.
// Its binary reader also copies an object for every reference to it, so a
// few hundred bytes of arrays that refer twice to the next one expand into
// billions of nodes. A library entry is three levels deep (array, dictionary,
// value), so lists are refused before libplist sees them when they nest
// deeper than this or, for binary ones, expand beyond what any library holds.
constexpr std::uint64_t kMaxHeight = SharedLibrary::kMaxDepth;
constexpr std::uint64_t kMaxBinaryObjects = std::uint64_t{1} << 21;
constexpr std::uint64_t kMaxBinaryPayload = std::uint64_t{512} << 20;

const char kProjectKey[] = "project";
const char kInfoKey[] = "info";
const char kImageKey[] = "image";

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.substr(at, prefix.size()) == prefix;
}

// --- XML ------------------------------------------------------------------

// libplist's XML reader keeps its own stack, but a failed read frees the
// half-built tree by recursion, so the nesting must be bounded before the
// read. This scan gives an upper bound of the containers libplist can have
// open at any point. It follows libplist's own reading of markup (comments
// end at the first "-->" after "<!--", processing instructions at the first
// "?>" and tags at the first ">" outside double quotes, text runs to the
// next "<"). Comments, whose reading libplist shares exactly in text and
// between tags, are skipped whole, so entries put away in comments cost
// nothing. Elsewhere it errs high where a reader could see things otherwise:
// every "<array" or "<dict" that is not "<array/>" or "<dict/>" counts as an
// opening wherever it stands, and only the exact closing tags "</array>" and
// "</dict>" in plain markup count as closings.
class XmlNesting {
public:
    explicit XmlNesting(std::string_view text) : m_text(text) {}

    bool fits() {
        std::size_t at = 0;
        while (at < m_text.size() && m_open < kMaxHeight) {
            const std::size_t lt = m_text.find('<', at);
            if (lt == std::string_view::npos) {
                break;
            }
            at = markupAt(lt);
        }
        return m_open < kMaxHeight;
    }

private:
    // Reads the markup starting at `at`; returns where plain text resumes.
    std::size_t markupAt(std::size_t at) {
        if (startsWith(m_text, at, "<!--")) {
            const std::size_t end = m_text.find("-->", at + 4);
            return end == std::string_view::npos ? m_text.size() : end + 3;
        }
        if (startsWith(m_text, at, "<![CDATA[")) {
            return skipTo(at, m_text.find("]]>", at + 9), 3);
        }
        if (startsWith(m_text, at, "<?")) {
            return skipTo(at, findOutsideQuotes("?>", at + 1), 2);
        }
        if (startsWith(m_text, at, "<!")) {
            const std::size_t end = findOutsideQuotes(">", at + 2);
            const std::size_t bracket = findOutsideQuotes("[", at + 2, end);
            // An internal DTD subset has markup of its own; nothing after it
            // is taken as a closing.
            if (bracket < end) {
                return skipTo(at, std::string_view::npos, 0);
            }
            return skipTo(at, end, 1);
        }
        const std::size_t end = findOutsideQuotes(">", at + 1);
        if (startsWith(m_text, at, "</array>") || startsWith(m_text, at, "</dict>")) {
            if (m_open > 0) {
                --m_open;
            }
            return end + 1;
        }
        if (end == std::string_view::npos) {
            return skipTo(at, end, 0);
        }
        // By its start, not its whole name: "<arrayx>" is no array to
        // libplist, but how it ends a name is not for this scan to guess.
        const std::string_view tag = m_text.substr(at + 1, end - at - 1);
        if ((tag.starts_with("array") || tag.starts_with("dict")) && tag.back() != '/') {
            ++m_open;
        }
        countOpeningsIn(at + 1, end);
        return end + 1;
    }

    // Skips markup from `at` to `end` (npos: to the end of the text) plus the
    // terminator, counting the openings inside it.
    std::size_t skipTo(std::size_t at, std::size_t end, std::size_t terminator) {
        if (end == std::string_view::npos) {
            countOpeningsIn(at + 1, m_text.size());
            return m_text.size();
        }
        countOpeningsIn(at + 1, end);
        return end + terminator;
    }

    // Openings that start in [from, to), even if they run on past `to`.
    void countOpeningsIn(std::size_t from, std::size_t to) {
        for (const std::string_view opening :
             {std::string_view("<array"), std::string_view("<dict")}) {
            const std::string_view window = m_text.substr(from, to - from + opening.size() - 1);
            for (std::size_t at = window.find(opening); at != std::string_view::npos;
                 at = window.find(opening, at + 1)) {
                if (!startsWith(m_text, from + at + opening.size(), "/>")) {
                    ++m_open;
                }
            }
        }
    }

    // The first `what` in [from, to) that is not inside double quotes.
    std::size_t findOutsideQuotes(std::string_view what, std::size_t from,
                                  std::size_t to = std::string_view::npos) const {
        std::size_t at = from;
        while (at < std::min(to, m_text.size())) {
            if (startsWith(m_text, at, what)) {
                return at;
            }
            if (m_text[at] == '"') {
                at = m_text.find('"', at + 1);
                if (at == std::string_view::npos) {
                    return at;
                }
            }
            ++at;
        }
        return std::string_view::npos;
    }

    std::string_view m_text;
    std::uint64_t m_open = 0;
};

// --- binary ---------------------------------------------------------------

// Checks a binary list's object graph the way libplist will walk it: every
// offset and reference in range, no cycle, height and expanded size (shared
// objects counted once per reference) within bounds. Anything libplist could
// not read either is refused here already.
class BinaryShape {
public:
    BinaryShape(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool fits() {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kTrailer = 32;
        if (m_size < kHeader + kTrailer) {
            return false;
        }
        const unsigned char* trailer = m_data + m_size - kTrailer;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const std::uint64_t objects = bigEndian(trailer + 8, 8);
        const std::uint64_t root = bigEndian(trailer + 16, 8);
        m_table = bigEndian(trailer + 24, 8);
        const std::uint64_t tableEnd = m_size - kTrailer;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 ||
            objects == 0 || objects > kMaxBinaryObjects || root >= objects || m_table < kHeader ||
            m_table >= tableEnd || objects > (tableEnd - m_table) / m_offsetSize) {
            return false;
        }
        m_objects.assign(objects, Object{});
        return walkFrom(root);
    }

private:
    struct Object {
        enum State : std::uint8_t { Unseen, Open, Done };
        State state = Unseen;
        std::uint8_t height = 0;
        std::uint32_t nodes = 0;   // nodes libplist builds for it
        std::uint32_t payload = 0; // bytes of text and data in them
    };
    struct Frame {
        std::uint64_t index;
        std::uint64_t refs;     // first reference's position
        std::uint64_t count;    // references
        std::uint64_t next = 0; // next reference to follow
    };

    std::uint64_t bigEndian(const unsigned char* at, unsigned bytes) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            value = value << 8 | at[i];
        }
        return value;
    }

    // A zero character in a string: libplist cuts 8-bit strings there and
    // keeps UTF-16 ones whole, but XML cannot hold it and libplist's XML
    // reader turns what follows into zeros. Such a list could not be written
    // back as it was read, so it is refused (and its file kept) instead.
    bool holdsZero(std::uint64_t at, std::uint64_t bytes, unsigned unit) const {
        for (std::uint64_t i = 0; i + unit <= bytes; i += unit) {
            if (m_data[at + i] == 0 && m_data[at + i + unit - 1] == 0) {
                return true;
            }
        }
        return false;
    }

    // A date XML can hold: libplist writes whole seconds with a four-digit
    // year, and an empty <date/> (which reads back as 2001) for what it
    // cannot format, so dates outside the years 1 to 9999 would change.
    bool dateFits(std::uint64_t at, std::uint64_t sizeCode) const {
        constexpr double kYear1 = -63113904000.0;     // 0001-01-01, in seconds from 2001
        constexpr double kYear10000 = 252423993600.0; // 10000-01-01
        if (sizeCode != 3 || m_table - at < 8) {
            return false;
        }
        const std::uint64_t bits = bigEndian(m_data + at, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return seconds >= kYear1 && seconds < kYear10000;
    }

    // Reads object `index`'s header: its own payload and, for arrays, sets
    // and dictionaries, where its references start and how many there are.
    bool open(std::uint64_t index, Frame& frame) {
        const std::uint64_t offset =
            bigEndian(m_data + m_table + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_table) {
            return false;
        }
        const unsigned type = m_data[offset] >> 4;
        std::uint64_t count = m_data[offset] & 0x0f;
        std::uint64_t body = offset + 1;
        const bool sized =
            type == 0x4 || type == 0x5 || type == 0x6 || type == 0xa || type == 0xc || type == 0xd;
        if (sized && count == 0x0f) {
            if (body >= m_table || (m_data[body] & 0xf0) != 0x10 || (m_data[body] & 0x0f) > 3) {
                return false;
            }
            const unsigned bytes = 1u << (m_data[body] & 0x0f);
            if (m_table - body - 1 < bytes) {
                return false;
            }
            count = bigEndian(m_data + body + 1, bytes);
            body += 1 + bytes;
        }
        std::uint64_t payload = 0;
        std::uint64_t refs = 0;
        if (type == 0x4 || type == 0x5) {
            payload = count;
        } else if (type == 0x6) {
            if (count > (m_table - body) / 2) {
                return false;
            }
            payload = count * 4; // UTF-16 becomes up to four bytes of UTF-8 a unit
            count *= 2;
        } else if (type == 0xa || type == 0xc) {
            refs = count;
        } else if (type == 0xd) {
            if (count > std::numeric_limits<std::uint64_t>::max() / 2) {
                return false;
            }
            refs = count * 2;
        }
        if (type == 0x4 || type == 0x5 || type == 0x6) {
            if (count > m_table - body) {
                return false;
            }
        } else if (refs > (m_table - body) / m_refSize) {
            return false;
        }
        if ((type == 0x5 || type == 0x6) && holdsZero(body, count, type == 0x6 ? 2 : 1)) {
            return false;
        }
        if (type == 0x3 && !dateFits(body, count)) {
            return false;
        }
        if (payload > kMaxBinaryPayload) {
            return false;
        }
        Object& object = m_objects[index];
        object.state = Object::Open;
        object.height = 1;
        object.nodes = 1;
        object.payload = static_cast<std::uint32_t>(payload);
        frame = Frame{index, body, refs};
        return true;
    }

    // Folds a finished child into its parent; false once a bound is passed.
    bool add(Object& parent, const Object& child) {
        parent.height = std::max(parent.height, static_cast<std::uint8_t>(child.height + 1));
        const std::uint64_t nodes = std::uint64_t{parent.nodes} + child.nodes;
        const std::uint64_t payload = std::uint64_t{parent.payload} + child.payload;
        if (parent.height > kMaxHeight || nodes > kMaxBinaryObjects ||
            payload > kMaxBinaryPayload) {
            return false;
        }
        parent.nodes = static_cast<std::uint32_t>(nodes);
        parent.payload = static_cast<std::uint32_t>(payload);
        return true;
    }

    bool walkFrom(std::uint64_t root) {
        std::vector<Frame> path(1);
        if (!open(root, path.back())) {
            return false;
        }
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.count) {
                Object& done = m_objects[frame.index];
                done.state = Object::Done;
                path.pop_back();
                if (!path.empty() && !add(m_objects[path.back().index], done)) {
                    return false;
                }
                continue;
            }
            const std::uint64_t child =
                bigEndian(m_data + frame.refs + frame.next * m_refSize, m_refSize);
            ++frame.next;
            if (child >= m_objects.size()) {
                return false;
            }
            const Object& seen = m_objects[child];
            if (seen.state == Object::Open) {
                return false; // a cycle
            }
            if (seen.state == Object::Done) {
                if (!add(m_objects[frame.index], seen)) {
                    return false;
                }
                continue;
            }
            if (path.size() >= kMaxHeight) {
                return false;
            }
            Frame next{0, 0, 0};
            if (!open(child, next)) {
                return false;
            }
            path.push_back(next);
        }
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    std::uint64_t m_table = 0;
    std::vector<Object> m_objects;
};

// libplist's binary reader keeps every key of a dictionary, a repeated one
// too, while its XML reader keeps the last; the first value of a repeated
// key would be read here but gone after the file is rewritten. A valid list
// never repeats a key, so one that does is refused. The nesting is bounded
// by now, but the walk needs no recursion anyway.
bool keysAreUnique(plist_t root) {
    std::vector<plist_t> pending{root};
    std::unordered_set<std::string> keys;
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            for (plist_t item = nullptr;;) {
                plist_array_next_item(node, iter, &item);
                if (item == nullptr) {
                    break;
                }
                pending.push_back(item);
            }
            std::free(iter);
        } else if (type == PLIST_DICT) {
            keys.clear();
            bool unique = true;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (value == nullptr) {
                    std::free(key);
                    break;
                }
                unique = unique && keys.emplace(key != nullptr ? key : "").second;
                std::free(key);
                pending.push_back(value);
            }
            std::free(iter);
            if (!unique) {
                return false;
            }
        }
    }
    return true;
}

plist_t entryValue(plist_t array, std::size_t row, const std::string& key) {
    if (row >= plist_array_get_size(array)) {
        return nullptr;
    }
    plist_t entry = plist_array_get_item(array, static_cast<std::uint32_t>(row));
    if (entry == nullptr || plist_get_node_type(entry) != PLIST_DICT) {
        return nullptr;
    }
    return plist_dict_get_item(entry, key.c_str());
}

} // namespace

SharedLibrary::SharedLibrary() : m_array(plist_new_array()) {}

SharedLibrary::SharedLibrary(void* array) : m_array(array) {}

SharedLibrary::~SharedLibrary() {
    plist_free(m_array);
}

namespace {

// The property list held by any bytes, through every check above; nullptr
// when the bytes are refused. The caller owns the tree.
plist_t readChecked(const char* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    // libplist gets its own copy with a terminating zero: its XML reader
    // compares with strncmp near the end of what it is given.
    std::string bytes(data, size);
    plist_t root = nullptr;
    const bool binary = bytes.starts_with("bplist00");
    if (binary) {
        if (!BinaryShape(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
                 .fits()) {
            return nullptr;
        }
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        // Editors may start a hand-edited file with a UTF-8 byte order mark,
        // which libplist does not take.
        if (bytes.starts_with("\xef\xbb\xbf")) {
            bytes.erase(0, 3);
        }
        // XML has no zero character, and libplist reads one as the end of a
        // text, so a file with one would not be written back as it was.
        if (bytes.empty() || bytes.find('\0') != std::string::npos || !XmlNesting(bytes).fits()) {
            return nullptr;
        }
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    }
    if (root != nullptr && binary && !keysAreUnique(root)) {
        plist_free(root);
        return nullptr;
    }
    return root;
}

} // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::fromBytes(const char* data, std::size_t size) {
    plist_t root = readChecked(data, size);
    if (root == nullptr) {
        return nullptr;
    }
    if (plist_get_node_type(root) != PLIST_ARRAY) {
        plist_free(root);
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(root));
}

std::unique_ptr<SharedLibrary> SharedLibrary::fromEntryBytes(const char* data, std::size_t size) {
    plist_t root = readChecked(data, size);
    if (root == nullptr) {
        return nullptr;
    }
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return nullptr;
    }
    plist_t array = plist_new_array();
    plist_array_append_item(array, root);
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(array));
}

std::size_t SharedLibrary::count() const {
    return plist_array_get_size(m_array);
}

std::optional<std::string> SharedLibrary::project(std::size_t row) const {
    return text(row, kProjectKey);
}

std::optional<std::string> SharedLibrary::info(std::size_t row) const {
    return text(row, kInfoKey);
}

std::optional<std::vector<std::uint8_t>> SharedLibrary::image(std::size_t row) const {
    return bytes(row, kImageKey);
}

std::optional<std::string> SharedLibrary::text(std::size_t row, const std::string& key) const {
    plist_t value = entryValue(m_array, row, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* chars = plist_get_string_ptr(value, &length);
    if (chars == nullptr) {
        return std::string();
    }
    return std::string(chars, length);
}

std::optional<std::vector<std::uint8_t>> SharedLibrary::bytes(std::size_t row,
                                                              const std::string& key) const {
    plist_t value = entryValue(m_array, row, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_DATA) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const auto* first = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(value, &length));
    if (first == nullptr) {
        return std::vector<std::uint8_t>();
    }
    return std::vector<std::uint8_t>(first, first + length);
}

void SharedLibrary::insertFront(const std::string& project, const std::string& info,
                                const std::vector<std::uint8_t>* tiff) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, kProjectKey, plist_new_string(project.c_str()));
    plist_dict_set_item(entry, kInfoKey, plist_new_string(info.c_str()));
    if (tiff != nullptr && !tiff->empty()) {
        plist_dict_set_item(
            entry, kImageKey,
            plist_new_data(reinterpret_cast<const char*>(tiff->data()), tiff->size()));
    }
    plist_array_insert_item(m_array, entry, 0);
}

namespace {

std::string xmlOf(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (xml == nullptr) {
        return std::string();
    }
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

} // namespace

std::string SharedLibrary::toXml() const {
    return xmlOf(m_array);
}

std::string SharedLibrary::entryXml(std::size_t row) const {
    if (row >= count()) {
        return std::string();
    }
    plist_t entry = plist_array_get_item(m_array, static_cast<std::uint32_t>(row));
    if (entry == nullptr || plist_get_node_type(entry) != PLIST_DICT) {
        return std::string();
    }
    return xmlOf(entry);
}
