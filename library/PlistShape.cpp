#include "library/PlistShape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

// Every check below follows libplist 2.2's own code (xplist.c, bplist.c).
static_assert(BRINDOVA_LIBPLIST_VERSION / 100 == 202,
              "re-read libplist's readers and XML writer and mend the checks here");

namespace {

// libplist 2.2 parses binary lists, writes XML and frees every tree by
// recursion, one call per level, with no limit of its own: some tens of
// thousands of nested arrays (a few hundred kilobytes) overflow the stack.
// Its binary reader also copies an object for every reference to it, so a
// few hundred bytes of arrays that refer twice to the next one expand into
// billions of nodes. A library entry is three levels deep (array, dictionary,
// value), so lists are refused before libplist sees them when they nest
// deeper than this or, for binary ones, expand beyond what any library holds.
using plistshape::kMaxNodes;
constexpr std::uint64_t kMaxHeight = plistshape::kMaxDepth;
constexpr std::uint64_t kMaxBinaryPayload = std::uint64_t{512} << 20;
// Bytes libplist's entity decoding may move, over the whole file.
constexpr std::uint64_t kMaxReferenceWork = std::uint64_t{1} << 28;

constexpr double kYear1 = -63113904000.0;     // 0001-01-01, in seconds from 2001
constexpr double kYear10000 = 252423993600.0; // 10000-01-01

// A date XML can hold: libplist writes whole seconds (the years are given
// four digits by toXml), and an empty <date/> (which reads back as 2001)
// for what it cannot format, so fractions of a second and dates outside the
// years 1 to 9999 would change.
bool dateFits(double seconds) {
    return seconds >= kYear1 && seconds < kYear10000 && seconds == std::floor(seconds);
}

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
class XmlShape {
public:
    explicit XmlShape(std::string_view text) : m_text(text) {}

    PlistRefusal check() {
        std::size_t at = 0;
        while (at < m_text.size() && m_why == PlistRefusal::None) {
            const std::size_t lt = m_text.find('<', at);
            const std::size_t textEnd = lt == std::string_view::npos ? m_text.size() : lt;
            countReferences(at, textEnd);
            if (lt == std::string_view::npos) {
                break;
            }
            at = markupAt(lt);
        }
        if (m_why == PlistRefusal::None && !plistshape::nodesFit(m_nodes, m_text.size())) {
            m_why = PlistRefusal::TooLarge;
        }
        return m_why;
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
            return end == std::string_view::npos ? m_text.size() : end + 1;
        }
        if (end == std::string_view::npos) {
            return skipTo(at, end, 0);
        }
        // By its start, not its whole name: "<arrayx>" is no array to
        // libplist, but how it ends a name is not for this scan to guess.
        const std::string_view tag = m_text.substr(at + 1, end - at - 1);
        if ((tag.starts_with("array") || tag.starts_with("dict")) && tag.back() != '/') {
            open();
        }
        countOpeningsIn(at + 1, end);
        if (tag.empty() || tag.front() == '/') {
            return end + 1;
        }
        if (++m_nodes > kMaxNodes) {
            m_why = PlistRefusal::TooLarge;
        }
        const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
        if (tag.back() != '/' && name == "integer" && !integerFits(end + 1)) {
            m_why = PlistRefusal::Unwritable;
        }
        return end + 1;
    }

    void open() {
        if (++m_open >= kMaxHeight && m_why == PlistRefusal::None) {
            m_why = PlistRefusal::TooDeep;
        }
    }

    // libplist decodes a text's entity references in place, moving the rest
    // of the text once for each: the work grows with the square of a text
    // full of them (10^5 "&lt;" in one string: seconds). Bounding references
    // times the text's length over the file keeps that work to a fraction
    // of a second whatever the layout. Texts in every element count, though
    // libplist decodes only strings and keys.
    void countReferences(std::size_t from, std::size_t to) {
        const std::uint64_t length = to - from;
        const auto refs = static_cast<std::uint64_t>(
            std::count(m_text.begin() + static_cast<std::ptrdiff_t>(from),
                       m_text.begin() + static_cast<std::ptrdiff_t>(to), '&'));
        if (refs == 0) {
            return;
        }
        m_referenceWork += refs * length;
        if (m_referenceWork > kMaxReferenceWork) {
            m_why = PlistRefusal::TooLarge;
        }
    }

    // The text of an <integer> starting at `from`, as libplist reads it: it
    // must be one plain run up to the closing tag (libplist joins runs
    // around comments and CDATA, this scan does not).
    bool integerFits(std::size_t from) const {
        const std::size_t lt = m_text.find('<', from);
        if (lt == std::string_view::npos || !startsWith(m_text, lt, "</integer>")) {
            return false;
        }
        return integerTextFits(std::string(m_text.substr(from, lt - from)));
    }

    // libplist takes one sign off and reads the rest with strtoull: a value
    // beyond 64 bits is clamped to 2^64 - 1, one below -2^63 wraps, and a
    // second sign wraps too. Writing any of them back would change it.
    static bool integerTextFits(const std::string& value) {
        const char* digits = value.c_str();
        const bool negative = *digits == '-';
        if (*digits == '-' || *digits == '+') {
            ++digits;
        }
        const char* first = digits;
        while (std::isspace(static_cast<unsigned char>(*first))) {
            ++first;
        }
        if (*first == '-' || *first == '+') {
            return false;
        }
        errno = 0;
        const unsigned long long magnitude = std::strtoull(digits, nullptr, 0);
        if (errno == ERANGE) {
            return false;
        }
        return !negative || magnitude <= std::uint64_t{1} << 63;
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
                    open();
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
    std::uint64_t m_nodes = 0;
    std::uint64_t m_referenceWork = 0;
    PlistRefusal m_why = PlistRefusal::None;
};

// --- binary ---------------------------------------------------------------

// Checks a binary list's object graph the way libplist will walk it: every
// offset and reference in range, no cycle, height and expanded size (shared
// objects counted once per reference) within bounds. Anything libplist could
// not read either is refused here already.
class BinaryShape {
public:
    BinaryShape(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    PlistRefusal check() {
        if (!fits()) {
            return m_why;
        }
        return plistshape::nodesFit(m_rootNodes, m_size) ? PlistRefusal::None
                                                         : PlistRefusal::TooLarge;
    }

private:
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
            objects == 0 || objects > kMaxNodes || root >= objects || m_table < kHeader ||
            m_table >= tableEnd || objects > (tableEnd - m_table) / m_offsetSize) {
            return false;
        }
        m_objects.assign(objects, Object{});
        return walkFrom(root);
    }

    bool refuse(PlistRefusal why) {
        m_why = why;
        return false;
    }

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

    bool dateFits(std::uint64_t at, std::uint64_t sizeCode) const {
        if (sizeCode != 3 || m_table - at < 8) {
            return false;
        }
        const std::uint64_t bits = bigEndian(m_data + at, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return ::dateFits(seconds);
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
            return refuse(PlistRefusal::Unwritable);
        }
        if (type == 0x3 && !dateFits(body, count)) {
            return refuse(PlistRefusal::Unwritable);
        }
        if (payload > kMaxBinaryPayload) {
            return refuse(PlistRefusal::TooLarge);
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
        if (parent.height > kMaxHeight) {
            return refuse(PlistRefusal::TooDeep);
        }
        if (nodes > kMaxNodes || payload > kMaxBinaryPayload) {
            return refuse(PlistRefusal::TooLarge);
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
                if (path.empty()) {
                    m_rootNodes = done.nodes;
                } else if (!add(m_objects[path.back().index], done)) {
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
                return refuse(PlistRefusal::TooDeep);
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
    PlistRefusal m_why = PlistRefusal::NotAPropertyList;
    std::uint64_t m_rootNodes = 0;
};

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
        fits = dateFits(seconds);
    }
    plist_to_bin_free(bin);
    return fits;
}

// One walk over the tree read (bounded in height by now, but it needs no
// recursion anyway). Keys and strings: libplist's XML writer copies them
// raw, so a character XML cannot carry makes the whole file unreadable to
// other readers. Repeated keys: libplist's binary reader keeps every one,
// its XML reader the last, so the first value would be gone after a
// rewrite; a valid list never repeats a key. UIDs exist only in binary
// lists; written as XML they come back as dictionaries.
PlistRefusal walkTree(plist_t root, bool binary) {
    std::vector<plist_t> pending{root};
    std::unordered_set<std::string> keys;
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_STRING) {
            std::uint64_t length = 0;
            const char* chars = plist_get_string_ptr(node, &length);
            if (chars != nullptr && !plistshape::xmlCarries(std::string_view(chars, length))) {
                return PlistRefusal::Unwritable;
            }
        } else if (type == PLIST_UID) {
            return PlistRefusal::Unwritable;
        } else if (type == PLIST_DATE) {
            if (!dateWritesBack(node)) {
                return PlistRefusal::Unwritable;
            }
        } else if (type == PLIST_ARRAY) {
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
            PlistRefusal why = PlistRefusal::None;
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
                const std::string_view name = key != nullptr ? key : "";
                if (!plistshape::xmlCarries(name) || (binary && !keys.emplace(name).second)) {
                    why = PlistRefusal::Unwritable;
                }
                std::free(key);
                pending.push_back(value);
            }
            std::free(iter);
            if (why != PlistRefusal::None) {
                return why;
            }
        }
    }
    return PlistRefusal::None;
}

} // namespace

namespace plistshape {

PlistRefusal xmlFits(std::string_view text) {
    return XmlShape(text).check();
}

PlistRefusal binaryFits(const unsigned char* data, std::size_t size) {
    return BinaryShape(data, size).check();
}

PlistRefusal treeWritesBack(plist_t root, bool binary) {
    return walkTree(root, binary);
}

Plist read(const char* data, std::size_t size, plist_type root, PlistRefusal* why) {
    PlistRefusal refusal = PlistRefusal::None;
    Plist tree;
    if (data == nullptr || size == 0) {
        refusal = PlistRefusal::NotAPropertyList;
    } else if (size > kMaxBytes) {
        refusal = PlistRefusal::TooLarge;
    } else {
        // libplist gets its own copy with a terminating zero: its XML reader
        // compares with strncmp near the end of what it is given.
        std::string bytes(data, size);
        const bool binary = bytes.starts_with("bplist00");
        plist_t node = nullptr;
        if (binary) {
            refusal =
                binaryFits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            if (refusal == PlistRefusal::None) {
                plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
            }
        } else {
            // Editors may start a hand-edited file with a UTF-8 byte order
            // mark, which libplist does not take.
            if (bytes.starts_with("\xef\xbb\xbf")) {
                bytes.erase(0, 3);
            }
            // XML has no zero character, and libplist reads one as the end of
            // a text, so a file with one would not be written back as it was.
            if (bytes.empty()) {
                refusal = PlistRefusal::NotAPropertyList;
            } else if (bytes.find('\0') != std::string::npos) {
                refusal = PlistRefusal::Unwritable;
            } else {
                refusal = xmlFits(bytes);
            }
            if (refusal == PlistRefusal::None) {
                plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
            }
        }
        tree.reset(node);
        if (refusal == PlistRefusal::None) {
            if (tree == nullptr) {
                refusal = PlistRefusal::NotAPropertyList;
            } else if (plist_get_node_type(tree.get()) != root) {
                refusal = PlistRefusal::WrongRoot;
            } else {
                refusal = treeWritesBack(tree.get(), binary);
            }
        }
    }
    if (why != nullptr) {
        *why = refusal;
    }
    if (refusal != PlistRefusal::None) {
        tree.reset();
    }
    return tree;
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

std::string toXml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (xml == nullptr) {
        return std::string();
    }
    const std::string_view written(xml, length);
    std::string text;
    text.reserve(written.size());
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t next = written.find_first_of("\r<", at);
        text.append(written.substr(at, next - at));
        if (next == std::string_view::npos) {
            break;
        }
        at = next + 1;
        if (written[next] == '\r') {
            text.append("&#13;");
            continue;
        }
        text.push_back('<');
        // Text never holds a raw "<", so this is the date element.
        if (startsWith(written, next, "<date>")) {
            text.append("date>");
            at = next + 6;
            const std::size_t digits = written.find('-', at) - at;
            text.append(digits < 4 ? 4 - digits : 0, '0');
        }
    }
    plist_to_xml_free(xml);
    return text;
}

} // namespace plistshape
