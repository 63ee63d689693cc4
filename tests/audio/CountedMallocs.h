#pragma once

// The C library's allocations counted per thread, for code that allocates
// with malloc instead of new (FluidSynth). The sanitizers put their own
// malloc in place, so under them nothing is counted and counting() is false.

namespace countedmallocs {

bool counting();
long long mallocsOnThisThread(); // malloc, calloc, realloc and the aligned ones
long long freesOnThisThread();

} // namespace countedmallocs
