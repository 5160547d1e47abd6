#pragma once
// Counts the allocations the calling thread makes while a CountAllocations
// lives. It replaces the global operator new and delete, so include it from
// exactly one file of a test executable.

#include <cstdlib>
#include <new>

// The replacements below pair malloc with free; GCC cannot see that once it
// inlines them into the standard allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace zvtest::allocation {
inline thread_local bool counting = false;
inline thread_local long allocations = 0;
} // namespace zvtest::allocation

void* operator new(std::size_t size)
{
    if (zvtest::allocation::counting)
        ++zvtest::allocation::allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's buffer is one): left to the
// runtime, they would hand out memory that the delete above frees with free,
// which AddressSanitizer's own operator new does not allow.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zvtest {

struct CountAllocations {
    CountAllocations() { allocation::allocations = 0, allocation::counting = true; }
    ~CountAllocations() { allocation::counting = false; }
    long count() const { return allocation::allocations; }
};

} // namespace zvtest
