#pragma once

// Looking at property lists with libplist itself, so tests check what was
// written without going through the code under test.

#include "library/Plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace plistinspection {

using ::Plist;

// The tree libplist reads from XML or binary bytes; null if it reads none.
inline Plist parsed(std::string_view bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return Plist(root);
}

// The same list in libplist's binary form.
inline std::string binaryOf(std::string_view xml) {
    const Plist root = parsed(xml);
    if (root == nullptr) {
        ADD_FAILURE() << "test list does not parse: " << xml;
        return {};
    }
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    std::string bytes(bin, length);
    plist_to_bin_free(bin);
    return bytes;
}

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
