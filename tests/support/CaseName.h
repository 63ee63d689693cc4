#pragma once

// Names a table case's test after the case's own `name`, spelled as
// GoogleTest allows (letters, digits, underscores).

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    }
};

} // namespace testsupport
