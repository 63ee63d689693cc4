# The shared-project library: entries in memory, and the file on disk read
# and written in a temporary folder.
if(NOT TARGET PkgConfig::PLIST)
    pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)
endif()

brindova_test(SharedLibraryTests
    SOURCES SharedLibraryEntriesTests.cpp SharedLibraryReaderTests.cpp
    LIBS brindova_library PkgConfig::PLIST
    LABELS app)

if(BRINDOVA_BUILD_APP)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    brindova_test(LibraryFileTests
        SOURCES LibraryFileTests.cpp
        LIBS brindova_library_file PkgConfig::PLIST Qt6::Core
        LABELS app)
endif()
