/*
 * Runs each real transform through fftSetup, using workBuf as the split scratch spectrum: ctoz
 * sends the even samples to its first half and the odd samples to its second half before the
 * forward pass, and after an inverse pass ztoc weaves the pairs back out. realpsd keeps its packed
 * spectrum in workBuf2, so the realft call inside it can still use workBuf. Each call asks wide()
 * again, so it follows the vector path active at that moment.
 */
#include "foundation/FFTObject.h"

#include <algorithm>

#include "foundation/VectorPath.h"
#include "platform/accelerate/VectorOps.h"

// Members are initialised in declaration order, so the buffers and invN take their size from
// fftSetup, and log2n, clamped to 1..24, is set last.
FFTObject::FFTObject(int log2n_, ComplexFormat format)
    : complexFormat(format), fftSetup(log2n_), workBuf((size_t)fftSetup.size(), 0.f),
      workBuf2((size_t)fftSetup.size(), 0.f), invN(1.f / (float)fftSetup.size()), invN2(invN),
      log2n(log2n_ < 1 ? 1 : (log2n_ > 24 ? 24 : log2n_))
{
}

void FFTObject::realft(const float* in, float* out, int n)
{
    const int size = 1 << log2n;
    const int half = size / 2;
    if (n < 0 || n > size)
        n = size;
    float* re = workBuf.data();
    float* im = re + half;
    // Only a short input leaves cells that ctoz does not fill, so only then is the scratch
    // cleared.
    if (n < size)
        std::fill(workBuf.begin(), workBuf.end(), 0.f);
    accel::ctoz(in, re, im, (unsigned long)(n / 2));
    fftSetup.forward(re, im, wide());
    if (complexFormat == kInterleaved)
    {
        accel::ztoc(re, im, out, (unsigned long)half);
        accel::vsmul(out, 1, 0.5f, out, 1, (unsigned long)size);
    }
    else
        accel::vsmul(re, 1, 0.5f, out, 1, (unsigned long)size);
}

void FFTObject::realft(const float* in, float* re, float* im)
{
    const int size = 1 << log2n;
    const int half = size / 2;
    float* wr = workBuf.data();
    float* wi = wr + half;
    accel::ctoz(in, wr, wi, (unsigned long)half);
    fftSetup.forward(wr, wi, wide());
    // This copies half + 1 values: wi starts right after wr, so re[half] takes wi[0], the packed
    // Nyquist cell.
    accel::vsmul(wr, 1, 0.5f, re, 1, (unsigned long)(half + 1));
    if (half > 1)
        accel::vsmul(wi + 1, 1, 0.5f, im + 1, 1, (unsigned long)(half - 1));
    if (im != re + half)
        im[0] = 0.f;
}

void FFTObject::realift(const float* re, const float* im, float* out)
{
    const int half = (1 << log2n) / 2;
    float* wr = workBuf.data();
    float* wi = wr + half;
    std::copy(re, re + half, wr);
    std::copy(im, im + half, wi);
    fftSetup.inverse(wr, wi, wide());
    accel::ztoc(wr, wi, out, (unsigned long)half);
}

bool FFTObject::wide()
{
    return activeVectorPath() == VectorPath::kAvx2;
}

void FFTObject::realiftInPlace(float* re, float* im)
{
    fftSetup.inverse(re, im, wide());
}

void FFTObject::realiftSideBySide(float* re, float* im)
{
    fftSetup.inverseSideBySide(re, im, wide());
}

void FFTObject::realift(const float* in, float* out)
{
    const int half = (1 << log2n) / 2;
    if (complexFormat == kInterleaved)
    {
        float* wr = workBuf.data();
        float* wi = wr + half;
        accel::ctoz(in, wr, wi, (unsigned long)half);
        fftSetup.inverse(wr, wi, wide());
        accel::ztoc(wr, wi, out, (unsigned long)half);
    }
    else
        realift(in, in + half, out);
}

int FFTObject::realpsd(const float* in, float* out, int n, bool withNyquist)
{
    const int half = (1 << log2n) / 2;
    float* spec = workBuf2.data();
    realft(in, spec, n);
    float dc = spec[0];
    float nyquist;
    if (complexFormat == kInterleaved)
    {
        nyquist = spec[1];
        for (int k = 1; k < half; ++k)
            out[k] = spec[2 * k] * spec[2 * k] + spec[2 * k + 1] * spec[2 * k + 1];
    }
    else
    {
        nyquist = spec[half];
        // The packed Nyquist cell must not add to bin 0.
        spec[half] = 0.f;
        accel::zvmags(spec, spec + half, out, (unsigned long)half);
    }
    out[0] = dc * dc;
    // With log2n = 3, half is 4: bins 1..3 come from the loop or from zvmags, out[4] gets the
    // Nyquist, and the call returns 5.
    if (withNyquist)
    {
        out[half] = nyquist * nyquist;
        return half + 1;
    }
    return half;
}
