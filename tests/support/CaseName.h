#pragma once

// A table case's name for GoogleTest, made from the words that describe its
// situation: letters and digits only.

#include <cctype>
#include <string>

namespace testsupport {

inline std::string caseName(const char* situation) {
    std::string name;
    for (const char* c = situation; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

// The same for a table whose cases carry a `name`, as INSTANTIATE_TEST_SUITE_P
// takes it.
struct CaseName {
    template <class Info> std::string operator()(const Info& param) const {
        return caseName(param.param.name);
    }
};

} // namespace testsupport
