// What follows, up to TargetAvx2End.h, is compiled for AVX2: include the pair around the code of
// a file (or header) that only processors with AVX2 run (foundation/VectorPath.h). No guard: a
// file may open and close the region more than once, and regions nest.
// Clang ignores GCC's target pragma and takes its own attribute form instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
