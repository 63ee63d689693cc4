#pragma once

// Python's plistlib as the independent reader: what any property-list
// reader must read back from a file we wrote. python3 is on every machine
// the tests run on.

#include <cstdio>
#include <string>

namespace plistlib {

// The file's values as canonical JSON (plistlib_values.py), or
// "refused: <error>".
inline std::string valuesOf(const std::string& path) {
    const std::string command = std::string("python3 '") + BRINDOVA_SOURCE_DIR +
                                "/tests/library/plistlib_values.py' '" + path + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, got);
        }
        if (::pclose(pipe) != 0) {
            return "python3 failed: " + out;
        }
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

} // namespace plistlib
