/*
 * Defining malloc and its relatives here puts them ahead of the C library's, so calls from linked
 * libraries also land here, add to the calling thread's counter and go on to glibc. Nothing resets
 * the counters, so a measurement is the difference between two readings on the same thread.
 */
#include "tests/audio/CountedMallocs.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define BRINDOVA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDOVA_SANITIZED 1
#endif

namespace {

// Constant initial values mean the first access, inside malloc itself, runs no set-up code.
thread_local long long t_mallocs = 0;
thread_local long long t_frees = 0;

} // namespace

namespace countedmallocs {

#ifdef BRINDOVA_SANITIZED
bool counting() {
    return false;
}
#else
bool counting() {
    return true;
}
#endif

long long mallocsOnThisThread() {
    return t_mallocs;
}

long long freesOnThisThread() {
    return t_frees;
}

} // namespace countedmallocs

#ifndef BRINDOVA_SANITIZED
// glibc's own entry points, which its malloc and free forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);

void* malloc(std::size_t size) {
    ++t_mallocs;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    ++t_mallocs;
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) {
    // Counted as a malloc with no matching free: malloc, realloc, free gives 2 and 1, so the
    // difference is not the number of live blocks.
    ++t_mallocs;
    return __libc_realloc(memory, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    ++t_mallocs;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    ++t_mallocs;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    ++t_mallocs;
    *out = __libc_memalign(alignment, size);
    // The error is the return value; a failed request has still been counted.
    return *out != nullptr ? 0 : 12; // ENOMEM
}

void free(void* memory) {
    // Freeing null releases nothing, so it is not counted.
    if (memory != nullptr) {
        ++t_frees;
    }
    __libc_free(memory);
}
}
#endif
