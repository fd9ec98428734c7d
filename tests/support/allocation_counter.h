#pragma once

// Counts heap allocations for tests that prove a path allocates nothing. Include it in exactly
// one source file of a test program: it replaces the global operator new and delete of the whole
// program (an executable exports them, so a module it loads binds to them too).
//
// Counting is on while `allocationcount::everyThread` is set, and on a thread that sets its own
// `allocationcount::thisThread`.

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocationcount {

inline std::atomic<bool> everyThread{false};
inline thread_local bool thisThread = false;
inline std::atomic<long> count{0};

inline void note() {
    if (thisThread || everyThread.load(std::memory_order_relaxed))
        count.fetch_add(1, std::memory_order_relaxed);
}

inline void* counted(std::size_t size) {
    note();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

inline void* countedAligned(std::size_t size, std::align_val_t al) {
    note();
    const std::size_t a = static_cast<std::size_t>(al);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

} // namespace allocationcount

void* operator new(std::size_t size) {
    return allocationcount::counted(size);
}
void* operator new[](std::size_t size) {
    return allocationcount::counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocationcount::counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocationcount::counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t al) {
    return allocationcount::countedAligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al) {
    return allocationcount::countedAligned(size, al);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
