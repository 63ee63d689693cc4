#include "library/PlistShape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

// Every check below follows libplist 2.2's own code (xplist.c).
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
// Bytes libplist's entity decoding may move, over the whole file.
constexpr std::uint64_t kMaxReferenceWork = std::uint64_t{1} << 28;

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.substr(at, prefix.size()) == prefix;
}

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

} // namespace

namespace plistshape {

PlistRefusal xmlFits(std::string_view text) {
    return XmlShape(text).check();
}

} // namespace plistshape
