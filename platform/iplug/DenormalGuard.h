#pragma once

#include <xmmintrin.h>

namespace iplug
{

// Sets flush-to-zero and denormals-are-zero (MXCSR bits 0x8040) for its lifetime and
// restores the caller's control register afterwards. audio thread
class DenormalGuard
{
public:
  static constexpr unsigned kFtzDaz = 0x8040;

  DenormalGuard() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFtzDaz); }
  ~DenormalGuard() { _mm_setcsr(mSaved); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
  unsigned mSaved;
};

} // namespace iplug
