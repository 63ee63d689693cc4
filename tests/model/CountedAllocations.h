#pragma once

// Every allocation of the archive test binary is counted, so a refused text
// can be shown to leave nothing behind in every build (LeakSanitizer, in the
// sanitizer build, checks the whole run besides). An allocation can also be
// made to fail, to show a read or a write running out of memory at any point.
// Each thread also counts its own allocations and frees, so a test can show
// that a real-time thread made or freed nothing.

#include <atomic>

namespace countedallocations {

extern std::atomic<long long> g_live;         // allocations not yet freed
extern std::atomic<long long> g_untilFailure; // the n-th allocation from now fails; 0: none
extern std::atomic<bool> g_failed;            // set when one was failed

// The calling thread's allocations and frees since it started.
long long allocationsOnThisThread();
long long freesOnThisThread();

} // namespace countedallocations
