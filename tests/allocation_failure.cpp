/*
 * Replaces the global operator new and delete so that a test can make allocations throw after a
 * chosen number have succeeded. The replaced forms of new go through one function, which counts
 * down a shared atomic while armed; the arming functions set that counter and the flags beside it.
 */
#include "tests/allocation_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace korvelin::testing {
namespace {

// Allocations still allowed; negative while disarmed.
std::atomic<long> remaining{-1};
std::atomic<bool> failed{false};
// Whether the failure disarms itself once it has fired.
std::atomic<bool> once{false};

// Armed with 2, the counter yields 2 and then 1 for allocations that succeed, then 0 for the one
// that throws.
void* allocate(std::size_t size, std::size_t alignment) {
    if (remaining.load(std::memory_order_relaxed) >= 0 &&
        remaining.fetch_sub(1, std::memory_order_relaxed) <= 0) {
        // The decrement has just left -1, which would read as disarmed, so 0 is put back unless
        // only one failure was wanted.
        remaining.store(once.load(std::memory_order_relaxed) ? -1 : 0, std::memory_order_relaxed);
        failed.store(true, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken below for exhausted memory.
    if (size == 0) {
        size = 1;
    }
    // aligned_alloc gets a size rounded up to a multiple of the alignment: 40 bytes at 32 become
    // 64.
    void* memory =
        alignment <= alignof(std::max_align_t)
            ? std::malloc(size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void FailAllocationsAfter(long count) {
    failed = false;
    once = false;
    remaining = count;
}

void FailNextAllocation() {
    failed = false;
    once = true;
    remaining = 0;
}

void DisarmAllocationFailure() {
    remaining = -1;
}

bool AllocationFailed() {
    return failed;
}

bool AllocationsCanFail() {
    FailNextAllocation();
    // The operators are called directly because a new-expression paired with its delete may be
    // optimised away.
    try {
        ::operator delete(::operator new(1));
    } catch (const std::bad_alloc&) {
        return true;
    }
    // The probe never reached the counter, which would otherwise stay armed.
    DisarmAllocationFailure();
    return false;
}

}  // namespace korvelin::testing

using korvelin::testing::allocate;

void* operator new(std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving this noexcept function would end the program.
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// free releases blocks from malloc and aligned_alloc alike, so each form of delete can use it.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
