# Shared settings: warnings, sanitizers and the third-party libraries that have
# no CMake package of their own on Debian.

add_library(brindova_warnings INTERFACE)
target_compile_options(brindova_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Woverloaded-virtual -Wconversion -Wno-sign-conversion)
if(BRINDOVA_WERROR)
    target_compile_options(brindova_warnings INTERFACE -Werror)
endif()

if(BRINDOVA_SANITIZE)
    add_compile_options(-fsanitize=${BRINDOVA_SANITIZE} -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BRINDOVA_SANITIZE})
endif()

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS serialization)

# STK ships no pkg-config file: headers under stk/, library -lstk.
find_path(STK_INCLUDE_DIR stk/Stk.h REQUIRED)
find_library(STK_LIBRARY stk REQUIRED)
add_library(brindova::stk INTERFACE IMPORTED)
target_include_directories(brindova::stk SYSTEM INTERFACE ${STK_INCLUDE_DIR})
target_link_libraries(brindova::stk INTERFACE ${STK_LIBRARY})

find_package(PkgConfig REQUIRED)
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
# The stream quiets alsa-lib and libjack and patches its own JACK port.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
# Our own query of the PulseAudio server's timing for the stream.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# OSC, for taking part in a session manager's sessions.
pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)

# STK's drum samples come from Debian's stk package.
set(BRINDOVA_RAWWAVE_SOURCE "/usr/share/stk/rawwaves" CACHE PATH "Folder holding STK's drum samples")
set(BRINDOVA_DRUM_SAMPLES dope.raw bassdrum.raw snardrum.raw tomlowdr.raw tommiddr.raw
    tomhidrm.raw hihatcym.raw ridecymb.raw crashcym.raw cowbell1.raw tambourn.raw)
# The program's resource folder, laid out as it will be installed.
set(BRINDOVA_RESOURCE_DIR "${CMAKE_BINARY_DIR}/share/brindova")
