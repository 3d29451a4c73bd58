// SpectrumLanes eight lanes wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the SSE2 code does.
#include "engine/SpectrumLanes.h"
#include "foundation/LaneMathAvx2.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace spectrumlanes::avx2
{
namespace
{
using V = lanes::F8;
#include "engine/SpectrumLanes.inl"
} // namespace

void write(const Args& a) { writeLanes(a); }
} // namespace spectrumlanes::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
