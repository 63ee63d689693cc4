#include "library/PlistShape.h"

#include <algorithm>
#include <limits>
#include <vector>

// Every check below follows libplist 2.2's own code (bplist.c).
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

    // A date as libplist takes it: eight bytes, within the objects. Its
    // value is for the tree's own check (plistshape::unwritableIn).
    bool dateHolds(std::uint64_t at, std::uint64_t sizeCode) const {
        return sizeCode == 3 && m_table - at >= 8;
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
        if (type == 0x3 && !dateHolds(body, count)) {
            return false;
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

} // namespace

namespace plistshape {

PlistRefusal binaryFits(const unsigned char* data, std::size_t size) {
    return BinaryShape(data, size).check();
}

} // namespace plistshape
