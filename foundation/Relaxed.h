#pragma once
// Relaxed atomic access to plain scalars shared between the UI and audio threads. On x86-64 a
// relaxed load or store is an ordinary move: no fence, no lock, no change of behaviour; it only
// makes the sharing defined (and visible to ThreadSanitizer). The scalars keep their plain types,
// so the data stays copyable and its layout unchanged.
#include <atomic>

template <typename T>
inline T relaxedLoad(const T& x)
{
    return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
}

template <typename T>
inline void relaxedStore(T& x, T v)
{
    std::atomic_ref<T>(x).store(v, std::memory_order_relaxed);
}
