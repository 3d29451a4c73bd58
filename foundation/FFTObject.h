#pragma once
// Real FFT of size N = 2^log2n in single precision. The forward transform yields the plain DFT
// X[k] = sum x[t]·e^(-2·pi·i·k·t/N) in a packed layout; the inverse is unscaled (it returns N
// times the signal, callers multiply by 1/N, kept in invN).
//
// The buffers are made by the constructor: no transform allocates, so the synthesiser's inverse
// runs on the audio thread. One object must not be used by two threads at once.

#include <cstdint>
#include <vector>

#include "foundation/VectorMath.h"
#include "platform/accelerate/RealFFT.h"

class FFTObject
{
public:
    // Layout of a packed complex spectrum of N real samples.
    enum ComplexFormat : int32_t
    {
        // [Re X0, Re X1, ..., Re X(N/2-1) | X(N/2), Im X1, ..., Im X(N/2-1)]
        kSplit = 0,
        // [X0, X(N/2), Re X1, Im X1, ..., Re X(N/2-1), Im X(N/2-1)]
        kInterleaved = 1
        // 2 is accepted and treated as kSplit.
    };

    // Any thread (set-up); allocates.
    FFTObject(int log2n, ComplexFormat format);
    FFTObject(const FFTObject&) = delete;
    FFTObject& operator=(const FFTObject&) = delete;

    // Forward transform of n real samples (n < 0: N; missing samples count as zero, an odd last
    // sample is ignored) into N floats in complexFormat. in and out may be the same array.
    void realft(const float* in, float* out, int n);
    // Forward transform of N samples into re[0..N/2] (re[N/2] = Nyquist) and im[0..N/2-1]
    // (im[0] = 0, unless im is re + N/2 and so shares the Nyquist cell).
    void realft(const float* in, float* re, float* im);
    // Inverse from the split layout as two arrays (re[0] = DC, im[0] = Nyquist); inputs unchanged.
    void realift(const float* re, const float* im, float* out);
    // The same inverse in place, without the copies: afterwards re[i] holds sample 2i and im[i]
    // sample 2i + 1 of what realift would write to out.
    void realiftInPlace(float* re, float* im);
    // realiftInPlace for eight spectra side by side: element k of spectrum i at re[8 k + i] and
    // im[8 k + i], k < N/2. Each comes out as the same bits as alone.
    void realiftSideBySide(float* re, float* im);
    // Inverse from a packed spectrum in complexFormat. in and out may be the same array.
    void realift(const float* in, float* out);
    // Power spectrum of n real samples (n < 0: N): out[0] = DC², out[k] = |Xk|², with withNyquist
    // also out[N/2]; returns the number of values written (N/2 + 1 or N/2).
    int realpsd(const float* in, float* out, int n, bool withNyquist);

    int size() const { return 1 << log2n; }

    int32_t complexFormat;
    RealFFT fftSetup;
    std::vector<float> workBuf;   // split spectrum during a transform: real half, imaginary half
    std::vector<float> workBuf2;  // spectrum inside realpsd
    float invN;
    float invN2;
    int32_t log2n;

private:
    // Every transform runs its later stages eight lanes wide where the active vector path is
    // AVX2; the results are the same bits on every path.
    static bool wide();
};
