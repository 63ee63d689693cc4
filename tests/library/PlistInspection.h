#pragma once

// Looking at property lists with libplist itself, so tests check what was
// written without going through the code under test.

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace plistinspection {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

inline std::vector<std::string> keysOf(plist_t dict) {
    std::vector<std::string> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (value == nullptr) {
            break;
        }
        keys.emplace_back(key);
        std::free(key);
    }
    std::free(iter);
    return keys;
}

inline std::string xmlOf(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

} // namespace plistinspection
