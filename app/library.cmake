# The shared-project library: the entries in memory (libplist only, so the
# reader builds and is fuzzed without the window) and the file on disk (QtCore).
if(NOT TARGET PkgConfig::PLIST)
    # GLOBAL: the tests and the fuzz target read files with libplist too.
    pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)
endif()

add_library(brindova_library STATIC
    SharedLibrary.h SharedLibrary.cpp
)
target_include_directories(brindova_library PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(brindova_library PRIVATE PkgConfig::PLIST brindova_warnings)

if(BRINDOVA_BUILD_APP)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    add_library(brindova_library_file STATIC
        LibraryFile.h LibraryFile.cpp
    )
    target_link_libraries(brindova_library_file PUBLIC brindova_library Qt6::Core
        PRIVATE brindova_warnings)
endif()
