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

// libplist 2.2 writes XML and frees every tree by recursion, one call per
// level, with no limit of its own: some tens of thousands of nested arrays
// (a few hundred kilobytes) overflow the stack. A library entry is three
// levels deep (array, dictionary, value), so lists are refused before
// libplist sees them when they nest deeper than this.
using plistshape::kMaxNodes;
constexpr std::uint64_t kMaxHeight = plistshape::kMaxDepth;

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
    PlistRefusal m_why = PlistRefusal::None;
};

} // namespace

namespace plistshape {

PlistRefusal xmlFits(std::string_view text) {
    return XmlShape(text).check();
}

} // namespace plistshape

namespace {

// The text of one run of character data with its references decoded, or
// false for a reference XML does not define (libplist refuses those too,
// and reads a few others by their first letters, which no other reader
// takes).
bool decodeReferences(std::string_view run, std::string* out) {
    std::size_t at = 0;
    while (at < run.size()) {
        const std::size_t amp = run.find('&', at);
        out->append(run.substr(at, amp - at));
        if (amp == std::string_view::npos) {
            return true;
        }
        const std::size_t semicolon = run.find(';', amp);
        if (semicolon == std::string_view::npos) {
            return false;
        }
        const std::string_view name = run.substr(amp + 1, semicolon - amp - 1);
        at = semicolon + 1;
        constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}};
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [&](const auto& entity) { return entity.first == name; });
        if (named != std::end(kNamed)) {
            out->push_back(named->second);
            continue;
        }
        if (name.size() < 2 || name[0] != '#') {
            return false;
        }
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        for (const char digit : digits) {
            const int value = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(digit))
                                  ? std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10
                                  : -1;
            if (value < 0) {
                return false;
            }
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
            if (code > 0x10ffff) {
                return false;
            }
        }
        if (digits.empty() || code == 0) {
            return false;
        }
        // As UTF-8; a surrogate or other character XML cannot carry is
        // found in the tree afterwards, as libplist would give it.
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xc0 | code >> 6));
            out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else if (code < 0x10000) {
            out->push_back(static_cast<char>(0xe0 | code >> 12));
            out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
        } else {
            out->push_back(static_cast<char>(0xf0 | code >> 18));
            out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
        }
    }
    return true;
}

// `text` as a CDATA section, which libplist takes as it stands; a "]]>" in
// it is split across two sections.
void appendCdata(std::string_view text, std::string* out) {
    out->append("<![CDATA[");
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find("]]>", at);
        if (end == std::string_view::npos) {
            out->append(text.substr(at));
            break;
        }
        out->append(text.substr(at, end + 2 - at));
        out->append("]]><![CDATA[");
        at = end + 2;
    }
    out->append("]]>");
}

// The end of the markup at `at` outside string and key texts, as libplist
// reads it.
std::size_t markupEnd(std::string_view text, std::size_t at) {
    const auto past = [&](std::string_view terminator, std::size_t from) {
        const std::size_t end = text.find(terminator, from);
        return end == std::string_view::npos ? text.size() : end + terminator.size();
    };
    if (startsWith(text, at, "<!--")) {
        return past("-->", at + 4);
    }
    if (startsWith(text, at, "<![CDATA[")) {
        return past("]]>", at + 9);
    }
    if (startsWith(text, at, "<?")) {
        return past("?>", at + 2);
    }
    if (startsWith(text, at, "<!")) {
        const std::size_t end = text.find('>', at);
        const std::size_t bracket = text.find('[', at);
        return bracket < end ? past("]>", bracket) : past(">", at);
    }
    return past(">", at);
}

} // namespace

namespace plistshape {

std::string normalizedLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            out.push_back(text[at]);
            continue;
        }
        out.push_back('\n');
        if (at + 1 < text.size() && text[at + 1] == '\n') {
            ++at;
        }
    }
    return out;
}

PlistRefusal decodedReferences(std::string_view text, std::string* out) {
    out->clear();
    out->reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lt = text.find('<', at);
        if (lt == std::string_view::npos) {
            out->append(text.substr(at));
            break;
        }
        out->append(text.substr(at, lt - at));
        const std::size_t end = markupEnd(text, lt);
        const std::string_view tag = text.substr(lt, end - lt);
        out->append(tag);
        at = end;
        const std::string_view name = tag.substr(1, tag.find_first_of(" \t\r\n<>", 1) - 1);
        if ((name != "string" && name != "key") || tag.ends_with("/>") || !tag.ends_with(">")) {
            continue;
        }
        // The element's text up to its closing tag: runs of character data,
        // with comments and CDATA sections between them kept as they are.
        while (at < text.size()) {
            const std::size_t next = text.find('<', at);
            const std::size_t runEnd = next == std::string_view::npos ? text.size() : next;
            const std::string_view run = text.substr(at, runEnd - at);
            if (run.find('&') == std::string_view::npos) {
                out->append(run);
            } else {
                std::string decoded;
                if (!decodeReferences(run, &decoded)) {
                    return PlistRefusal::NotAPropertyList;
                }
                appendCdata(decoded, out);
            }
            at = runEnd;
            if (!startsWith(text, at, "<!--") && !startsWith(text, at, "<![CDATA[")) {
                break;
            }
            const std::size_t markup = markupEnd(text, at);
            out->append(text.substr(at, markup - at));
            at = markup;
        }
    }
    return PlistRefusal::None;
}

} // namespace plistshape
