#pragma once
// The platform's real FFT of size N = 2^log2n, on split complex data.
//
// This is the one place that knows which FFT library runs underneath. Its contract is that of
// the platform vector library's in-place radix-2 real transform, so that a build with that
// library swaps only this class:
//  - data: N/2 complex values as two arrays re[0..N/2) and im[0..N/2);
//  - forward: re/im hold the signal's even and odd samples; afterwards they hold twice the DFT,
//    packed: re[0] = 2·X0 (DC), im[0] = 2·X(N/2) (Nyquist), re[k] + i·im[k] = 2·Xk for 0 < k < N/2;
//  - inverse: re/im hold a packed spectrum in the same layout (without the factor 2); afterwards
//    they hold N times the real signal whose DFT that is, even samples in re, odd ones in im.
// So forward followed by inverse multiplies by 2N.
//
// Tables are made by the constructor; the transforms allocate nothing and may run on the audio
// thread. One object must not be used by two threads at once (it has no scratch, but callers'
// buffers usually come with the object).

#include <cstdint>
#include <vector>

class RealFFT
{
public:
    // log2n from 1 to 24; values outside are clamped into that range.
    explicit RealFFT(int log2n);
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int size() const { return n; }

    // Any thread (one at a time per object); no allocation. wide runs the later stages eight
    // lanes wide (AVX2): only where the processor has it. The results are the same bits either way.
    void forward(float* re, float* im, bool wide = false) const;
    void inverse(float* re, float* im, bool wide = false) const;
    // inverse for eight spectra side by side, element k of spectrum i at re[8 k + i] and
    // im[8 k + i]; each comes out as the same bits as through inverse alone.
    void inverseSideBySide(float* re, float* im, bool wide = false) const;

private:
    template <bool kInverse>
    void complexTransform(float* re, float* im, bool wide) const;

    int log2n;
    int n;  // real points
    int m;  // complex points, n / 2
    // Butterfly twiddles e^(-i·pi·j/h) of every stage with half-size h >= 4, stage h at offset h.
    std::vector<float> twRe, twIm;
    std::vector<float> twImConj;  // -twIm, for the inverse
    // e^(-2·pi·i·k/n) for k = 0..m/2, used to split and join the real spectrum.
    std::vector<float> postCos, postSin;
    std::vector<uint32_t> swaps;  // index pairs of the bit-reversal permutation
};
