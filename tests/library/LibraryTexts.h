#pragma once

// Building blocks for library file texts at the reader's bounds, shared by
// the reader's limit tests and the library-read benchmark.

#include <cstddef>
#include <string>

namespace librarytexts {

// The text `times` times over.
inline std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

} // namespace librarytexts
