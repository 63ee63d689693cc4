#pragma once

// Archive texts that several test files state: the header as the Boost
// release in use writes it, and the two-track example (two tracks, three notes).

#include <boost/archive/basic_archive.hpp>

#include <string>

namespace archivetexts {

inline unsigned int libraryVersion() {
    const boost::archive::library_version_type version = boost::archive::BOOST_ARCHIVE_VERSION();
    return version;
}

inline std::string header(unsigned int version = libraryVersion()) {
    return "22 serialization::archive " + std::to_string(version);
}

inline std::string twoTracks(unsigned int version = libraryVersion()) {
    return header(version) + " 0 1 0\n"
                             "0 2 0 1 1 0\n"
                             "1 176400 0 2 1 0\n"
                             "2 1 0 3 1 0\n"
                             "3 1000 2000 439.99999999764776 1 1\n"
                             "4 176400 1 2\n"
                             "5 2 0 3\n"
                             "6 5000 6000 219.99999999882388 1 3\n"
                             "7 90000 91000 261.62556529919999 1";
}

} // namespace archivetexts
