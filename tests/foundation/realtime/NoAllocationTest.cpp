// What runs on the audio thread allocates nothing: the transforms, the vector functions, the
// shelf filter and the Param value and modulation calls. Counted through the global allocator.
#include "foundation/FFTObject.h"
#include "foundation/FirstOrderFilter.h"
#include "foundation/Param.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<long> s_allocations{0};
}

// The replacement pair below is matched (malloc with free); GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(NoAllocation, AudioThreadCalls)
{
    FFTObject fft(8, FFTObject::kInterleaved);
    FFTObject split(8, FFTObject::kSplit);
    std::vector<float> x(256, 0.5f), spec(256), out(257), re(129), im(128);
    FirstOrderFilter filter{};
    filter.setLowShelf(140.f / 44100.f, 10.f);
    Param p;
    p.set(Param::kExponential, 20.f, 20000.f, 1.f, "%.0f Hz", "Freq", 1000.f, true);
    float* chans[2] = {x.data(), spec.data()};

    long before = s_allocations.load();
    fft.realft(x.data(), spec.data(), -1);
    fft.realft(x.data(), spec.data(), 100);
    fft.realift(spec.data(), out.data());
    fft.realpsd(x.data(), out.data(), -1, true);
    split.realft(x.data(), re.data(), im.data());
    split.realift(re.data(), im.data(), out.data());
    split.realift(spec.data(), out.data());
    vectorMultAdd(x.data(), 2, spec.data(), 2, out.data(), 2, out.data(), 2, 64);
    vectorAccum(out.data(), x.data(), 256);
    vectorSet(out.data(), 1, 256, 0.f);
    filter.process(x.data(), x.data(), 256);
    filter.process2(chans, 0, chans, 0, 128);
    p.setVal(500.f);
    p.addMod(0.1f);
    p.addVoiceMod(0.2f);
    p.resetMod();
    EXPECT_EQ(s_allocations.load() - before, 0);

    std::vector<int> probe(4);  // the counter is live
    EXPECT_GT(s_allocations.load() - before, 0);
}
