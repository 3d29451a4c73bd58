// Counts calls of the global operator new in the effect tests, so that tests can check that an
// effect's audio-thread calls allocate nothing. Left out of sanitizer builds, whose runtime
// provides its own operator new.

#include <atomic>
#include <cstdlib>
#include <new>

namespace fxtest {

std::atomic<long> g_allocations{0};

long allocationCount()
{
#ifdef __SANITIZE_ADDRESS__
    return -1;
#else
    return g_allocations.load(std::memory_order_relaxed);
#endif
}

} // namespace fxtest

#ifndef __SANITIZE_ADDRESS__

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    fxtest::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif
