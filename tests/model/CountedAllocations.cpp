/*
 * Replaces the global operator new and delete, in their plain, array, nothrow and sized forms,
 * with versions that count. The new forms go through allocate() and the delete forms through
 * release(), which pair malloc with free and keep one live count for the process and two counts
 * for each thread. A test arms a failure through g_untilFailure and then reads g_failed to learn
 * whether it struck.
 */
#include "tests/model/CountedAllocations.h"

#include <cstdlib>
#include <new>

namespace countedallocations {

std::atomic<long long> g_live{0};
std::atomic<long long> g_untilFailure{0};
std::atomic<bool> g_failed{false};

namespace {

thread_local long long t_allocations = 0;
thread_local long long t_frees = 0;

} // namespace

long long allocationsOnThisThread() {
    return t_allocations;
}

long long freesOnThisThread() {
    return t_frees;
}

} // namespace countedallocations

namespace {

using namespace countedallocations;

void* allocate(std::size_t size) {
    // Zero means disarmed. Set to 3, the counter lets two allocations pass and fails the third as
    // it reaches 0, so later ones succeed again.
    if (g_untilFailure.load() > 0 && --g_untilFailure == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for running out of memory.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    ++g_live;
    ++t_allocations;
    return memory;
}

void release(void* memory) noexcept {
    if (memory != nullptr) {
        --g_live;
        ++t_frees;
        std::free(memory);
    }
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
