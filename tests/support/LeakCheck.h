#pragma once

// Runs LeakSanitizer's check now, in a sanitizer build. Windowed tests call it
// at the end of main, while the display connection still holds Mesa's driver:
// once Qt closes the display the driver is unloaded, and what it never freed
// could no longer be told apart from Brindova's own leaks.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

inline void checkLeaksNow() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace testsupport
