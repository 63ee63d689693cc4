/*
 * Writes a property list tree as XML through libplist, then copies the text once, mending what
 * would not read back to the same value: raw carriage returns, years of fewer than four digits and
 * the missing sign of negative zeros. The signs come from a separate walk of the tree and are
 * matched to the text by counting reals, so both must meet the reals in the same order.
 */
#include "library/PlistShape.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Every check below follows libplist 2.2's own code (xplist.c).
static_assert(BRINDOVA_LIBPLIST_VERSION / 100 == 202,
              "re-read libplist's readers and XML writer and mend the checks here");

namespace {

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.substr(at, prefix.size()) == prefix;
}

// For each real of the tree in written order, whether it is a negative
// zero; empty when none is.
std::vector<bool> negativeZeros(plist_t root) {
    std::vector<bool> reals;
    bool any = false;
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        if (plist_get_node_type(node) == PLIST_REAL) {
            double value = 0;
            plist_get_real_val(node, &value);
            const bool negativeZero = value == 0 && std::signbit(value);
            any = any || negativeZero;
            reals.push_back(negativeZero);
            continue;
        }
        const std::vector<plist_t> children = plistshape::childrenOf(node);
        // Pushed in reverse, the first child is popped first, and its whole subtree is finished
        // before its next sibling, as the XML lists them.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return any ? reals : std::vector<bool>();
}

} // namespace

namespace plistshape {

std::string toXml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (xml == nullptr) {
        return std::string();
    }
    const std::string_view written(xml, length);
    const std::vector<bool> negative = negativeZeros(node);
    std::size_t reals = 0;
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
            // An XML parser turns a raw carriage return into a line feed; the character reference
            // survives.
            text.append("&#13;");
            continue;
        }
        text.push_back('<');
        // Text never holds a raw "<", so these are elements.
        if (startsWith(written, next, "<date>")) {
            text.append("date>");
            at = next + 6;
            const std::size_t digits = written.find('-', at) - at;
            // A year written "987-" has three digits before the hyphen, so one zero goes in front:
            // "0987-".
            text.append(digits < 4 ? 4 - digits : 0, '0');
        } else if (startsWith(written, next, "<real>")) {
            text.append("real>");
            at = next + 6;
            if (reals < negative.size() && negative[reals]) {
                text.push_back('-');
            }
            ++reals;
        }
    }
    // The view `written` points into this buffer, so it is freed only after the loop.
    plist_to_xml_free(xml);
    return text;
}

} // namespace plistshape
