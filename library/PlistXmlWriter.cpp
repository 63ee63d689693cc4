#include "library/PlistShape.h"

#include <string>

// Every check below follows libplist 2.2's own code (xplist.c).
static_assert(BRINDOVA_LIBPLIST_VERSION / 100 == 202,
              "re-read libplist's readers and XML writer and mend the checks here");

namespace {

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return at <= text.size() && text.substr(at, prefix.size()) == prefix;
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
