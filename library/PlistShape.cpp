#include "library/PlistShape.h"

#include <cstdlib>
#include <string>

namespace plistshape {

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
            bytes = normalizedLineEnds(bytes);
            std::string decoded;
            if (bytes.empty()) {
                refusal = PlistRefusal::NotAPropertyList;
            } else if (bytes.find('\0') != std::string::npos) {
                refusal = PlistRefusal::Unwritable;
            } else {
                refusal = xmlFits(bytes);
            }
            if (refusal == PlistRefusal::None) {
                refusal = decodedReferences(bytes, &decoded);
            }
            if (refusal == PlistRefusal::None) {
                plist_from_xml(decoded.data(), static_cast<std::uint32_t>(decoded.size()), &node);
            }
        }
        tree.reset(node);
        if (refusal == PlistRefusal::None) {
            if (tree == nullptr) {
                refusal = PlistRefusal::NotAPropertyList;
            } else if (plist_get_node_type(tree.get()) != root) {
                refusal = PlistRefusal::WrongRoot;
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

std::vector<plist_t> childrenOf(plist_t node) {
    std::vector<plist_t> children;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (plist_t item = nullptr;;) {
            plist_array_next_item(node, iter, &item);
            if (item == nullptr) {
                break;
            }
            children.push_back(item);
        }
        std::free(iter);
    } else if (type == PLIST_DICT) {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            std::free(key);
            if (value == nullptr) {
                break;
            }
            children.push_back(value);
        }
        std::free(iter);
    }
    return children;
}

} // namespace plistshape
