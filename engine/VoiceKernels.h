#pragma once
// The element-wise loops of the voice frame (noise path, noise smoothing, tonal partials, the
// partial kernel of the synthesiser), in one table per vector width. Every table computes the
// same bits; the widest one the processor runs is chosen once, and tests force each in turn.
// Audio thread; nothing here allocates.

#include "foundation/VectorPath.h"

namespace voice
{

// Band features of one voice frame from its oldest, middle and newest band frames (index -1
// and n are read as guards): how peaked each band is in frequency and time, its energy centre
// and its lag.
struct FeatureArgs
{
    const float *O, *M, *N;
    const float *quadC, *quadB, *quadA;
    const float *fSharpBias, *tSharpScale, *lagScale;
    float *fSharp, *tSharp, *sharp, *centre, *lag;
};

// Per band: power, noise share, weights and lag fraction (in lag and lagOut).
struct BandPartArgs
{
    const float *M, *sharp, *fSharp, *tSharp, *centreIn;
    float absDc, mixBias;
    float *lag, *power, *noiseMix, *fWeight, *tWeight, *lagOut, *centre;
};

// Per bin: the values interpolated from its two bands, and its power p, of which the share c
// moves toward the bins at the band region's energy centre: added bin by bin, in bin order, to
// power (indexed from band 0: the bands' powers set, the bins' zero), where it may reach bands too.
struct BinPartArgs
{
    const int* band;
    const float *wLow, *wHigh, *gain;
    const float *fSharp, *tSharp, *sharp, *centreIn, *lagIn, *M;
    int firstBin, numBands, numBins;
    float absDc, mixBias;
    float *tWeight, *fWeight, *centre, *noiseMix, *lag; // at the bins' own index
    float* power;
};

// Every band and bin turns its state z (complex pairs) by its centre frequency, into zr and zi.
struct RotateArgs
{
    const float *z, *centre;
    float *zr, *zi, *fWeight;
};

// Level and noise of one voice's smoothed state zr, zi: the result goes to the voice's state and
// is added to the pad's sums (complex pairs, as is the noise).
struct LevelArgs
{
    const float *power, *noiseMix, *noise, *zr, *zi;
    float kd;
    float *state, *sums;
};

// The synth track's partials: amplitudes from the band envelope, phases advanced.
struct PartialArgs
{
    const float *freqs, *env, *ampTab;
    float ampScale, h, uni, uniB, dens, negK;
    float *phaseA, *phaseB;
    float* amps; // complex pairs
};

// The synth track's serial partial loop for several voices of one waveform side by side, one
// voice per lane (at most kMaxTonalLanes). Each lane runs a voice's loop as the scalar code would:
// partial n's spacing ((float)n kS + 1) x steps[n] adds to the running sums of the envelope
// frequency (x fE) and of the partial frequency (x f1), the loop ends at limit or where either sum
// passes fMax, and the band envelope (the voice's band levels M, index -1..80, between the padded
// band centres) is read at the envelope frequency. Partial n of lane i goes to env and freqs at
// n x lanes + i; count[i] is the lane's partial count.
constexpr int kMaxTonalLanes = 8;
struct TonalArgs
{
    const float *steps, *bandHz, *invStep;
    float fMax;
    int voices; // lanes from this one on idle
    const float* M[kMaxTonalLanes];
    float fE[kMaxTonalLanes], f1[kMaxTonalLanes], kS[kMaxTonalLanes];
    int limit[kMaxTonalLanes];
    float *env, *freqs;
    int* count;
};

struct Kernels
{
    const char* name;
    int smoothLanes; // voices smoothed side by side
    void (*features)(const FeatureArgs&, int n);
    void (*bandPart)(const BandPartArgs&, int n);
    void (*binPart)(const BinPartArgs&, int n);
    void (*rotate)(const RotateArgs&, int n);
    // The two smoothing passes over n elements of smoothLanes interleaved voices, each element
    // turned by the phasor of its lag fraction lag; acc is scratch of 3 n smoothLanes floats.
    void (*smooth)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    // The same for 2 and 4 smoothLanes voices.
    void (*smoothPair)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    void (*smoothQuad)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    // The same for one voice alone (the scalar pass the others match).
    void (*smoothOne)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    // Interleaving for the smoothing: element q of src[i] to out[stride q + i], for i < count (a
    // multiple of four, at most stride) and q < n; deinterleave moves them back to dst[i].
    void (*interleave)(const float* const* src, int count, int n, int stride, float* out);
    void (*deinterleave)(const float* in, int count, int n, int stride, float* const* dst);
    void (*level)(const LevelArgs&, int n);
    // One-pole complex noise per band: noise = noise x rot + tab x gain, as complex pairs.
    void (*bandNoise)(float* noise, const float* rot, const float* tab, const float* gain, int n);
    void (*partials)(const PartialArgs&, int n);
    // The two-bin partial kernel: partial i at position p = freqs[i] x binsPerHz goes to bin
    // at[i] = trunc(p) and the next, or nowhere (at[i] = -1) unless 0 <= p < top; its amplitude
    // (complex pairs) times the two bins' weights go to prod as records of four (see pairRecords).
    void (*partialProducts)(const float* freqs, const float* amps, float binsPerHz, float top, int* at, float* prod,
                            int n);
    // Records of four floats: value i (complex pairs) times wLo[i], then times wHi[i], each as a
    // complex pair.
    void (*pairRecords)(const float* vals, const float* wLo, const float* wHi, float* prod, int n);
    int tonalLanes; // voices the tonal loop runs side by side
    void (*tonal)(const TonalArgs&);
};

// The vector paths are the foundation's, shared with the band reader; these names forward to it.
using Path = VectorPath;

// Whether this processor runs a path (SSE2 always).
inline bool available(Path path) { return vectorPathAvailable(path); }
// The path in use: the widest available unless forced.
inline Path activePath() { return activeVectorPath(); }
// Forces a path (tests and benchmarks); an unavailable path falls back to SSE2. Takes effect at
// the engine's next render call. Any thread.
inline void forcePath(Path path) { forceVectorPath(path); }
// Back to the widest available path. Any thread.
inline void clearForcedPath() { clearForcedVectorPath(); }
// The table of the active path. Any thread.
const Kernels& kernels();
// The four-lane table, which every processor runs. Any thread.
const Kernels& sse2Kernels();

} // namespace voice
