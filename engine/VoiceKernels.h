#pragma once
// The element-wise loops of the voice frame (noise path, noise smoothing, tonal partials, the
// partial kernel of the synthesiser), in one table per vector width. Every table computes the
// same bits; the widest one the processor runs is chosen once, and tests force each in turn.
// Audio thread; nothing here allocates.

#include "foundation/VectorPath.h"

namespace voice
{

// The most bands and bins a voice frame has.
constexpr int kMaxElements = 256;

// Blocks of voices side by side lie blockStride(width) floats apart in every array, the prepare
// step's output rows kLaneRows apart (room for four blocks of eight lanes). Both are padded past
// the multiples of 4 KB the bare sizes would be: the quad smoothing walks some thirty arrays in
// step, and at 4 KB multiples they would all map to the same L1 cache sets (thrashing its eight
// ways) and every load would seem to depend on the other arrays' stores (4 KB aliasing). Two
// cache lines more per block start a block's arrays two lines after the block before, and each
// row four blocks' shift after the row before, so the arrays start on distinct lines.
constexpr int kLinePad = 32; // two 64-byte cache lines, in floats
constexpr int blockStride(int width) { return kMaxElements * width + kLinePad; }
constexpr int kLaneRows = 4 * blockStride(8);

// A bin of the noise path: interpolated from its lower band and the band above.
struct BinSource
{
    int band = 0;    // lower band of the pair the bin is interpolated from
    float wLow = 0;  // weight of that band
    float wHigh = 0; // weight of the band above
    float gain = 0;  // inverse square root of the interpolated band width in bins
};

// The band features' constants of one band, each repeated for the widest block's lanes: every
// lane type reads one as a whole load (the narrower ones its first floats), which the arithmetic
// takes straight from memory instead of broadcasting it first.
constexpr int kMaxLanes = 8;
struct BandConsts
{
    float quadC[kMaxLanes], quadB[kMaxLanes], quadA[kMaxLanes];
    float fSharpBias[kMaxLanes], tSharpScale[kMaxLanes], lagScale[kMaxLanes];
};
// The same constants band by band, for the lone voice's loops across bands.
struct BandConstRows
{
    float quadC[80], quadB[80], quadA[80];
    float fSharpBias[80], tSharpScale[80], lagScale[80];
};
// The 80 bands' records, and their rows, from one array per constant.
void fillBandConsts(BandConsts* out, BandConstRows& rows, const float* quadC, const float* quadB, const float* quadA,
                    const float* fSharpBias, const float* tSharpScale, const float* lagScale);

// The bins' sources as columns, for the lone voice's loops across bins.
struct BinColumns
{
    const int* band;
    const float *wLow, *wHigh, *gain;
};

// The noise path runs blocks of voices side by side, one voice per lane: element q of voice i
// at W q + i, W the block's width (smoothLanes, or 1 for the lone-voice form). Complex values
// take two elements, the real part at 2q and the imaginary part at 2q + 1.
//
// A block's frame up to the smoothing: band features from its oldest, middle and newest band
// frames (how peaked each band is in frequency and time, its energy centre and its lag); per
// band and bin the power, the noise share, the smoothing's weights and lag fraction; each bin
// interpolated from its two bands, its power p, of which the share c moves toward the bins at
// the band region's energy centre (added bin by bin, in bin order, where it may reach bands
// too); last every band and bin turns its state z by its centre frequency, into zr and zi.
struct PrepareArgs
{
    const float *O, *M, *N;  // band 0 of each frame; its guards at band -1 and 80
    const BandConsts* bands; // per band
    const BinSource* bins;
    int numBands, firstBin, numBins;
    int live;                       // lanes holding voices (the rest repeat one and are dropped)
    const float *absDcM1, *mixBias; // per voice: |Density| - 1, and the noise share at no peak
    const float* z;                 // per band and bin, complex
    float* scratch;                 // 5 x 80 W floats
    // Per band and bin, at out + kLaneRows r for row r: a, b, lag, zr, zi, power, noiseMix. One
    // base keeps the kernel's pointers in registers.
    float* out;
    // For the lone voice's elements side by side (prepareAlone), in place of bands and bins.
    const BandConstRows* bandRows;
    const BinColumns* binColumns;
};
enum PrepareRow { kRowA, kRowB, kRowLag, kRowZr, kRowZi, kRowPower, kRowNoiseMix, kPrepareRows };

// The smoothing's scratch (acc below): three regions kLaneRows apart. Placed after the rows,
// kAccAt floats from the first, its regions fall on the cache lines of the rows the smoothing
// leaves alone (power, noise share, and the free one after them).
constexpr int kAccFloats = 3 * kLaneRows;
constexpr int kAccAt = kPrepareRows * kLaneRows + 6 * 4 * kLinePad;

// Level and noise of a block's smoothed state zr, zi: io holds the noise (complex, per band
// and bin) and takes the voices' new state in its place.
struct LevelArgs
{
    const float *power, *noiseMix, *zr, *zi;
    const float* kd; // per voice
    float* io;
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
    // A block's frame up to the smoothing, and the same for one voice alone: element by
    // element, and with the elements side by side (what a voice playing alone takes).
    void (*prepare)(const PrepareArgs&);
    void (*prepareOne)(const PrepareArgs&);
    void (*prepareAlone)(const PrepareArgs&);
    // The two smoothing passes over n elements of a block, each element turned by the phasor of
    // its lag fraction lag. The pair and quad forms take two and four blocks side by side, each
    // blockStride(smoothLanes) floats after the one before in every array. acc is scratch of
    // kAccFloats floats (3 n for the lone voice).
    void (*smooth)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    void (*smoothPair)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    void (*smoothQuad)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    // The same for one voice alone (the scalar pass the others match).
    void (*smoothOne)(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc);
    // A block's levels over n elements, and the same for one voice alone, element by element
    // and with the elements side by side.
    void (*levels)(const LevelArgs&, int n);
    void (*levelsOne)(const LevelArgs&, int n);
    void (*levelsAlone)(const LevelArgs&, int n);
    // Into and out of the lanes: element q of src[i] to out[stride q + i], for i < count (a
    // multiple of four, at most stride) and q < n; deinterleave moves them back to dst[i].
    void (*interleave)(const float* const* src, int count, int n, int stride, float* out);
    void (*deinterleave)(const float* in, int count, int n, int stride, float* const* dst);
    // sums[i] += x[i] for i < n, or sums[i] = 0 + x[i] (-0 becoming 0) where fresh.
    void (*addTo)(float* sums, const float* x, int n, bool fresh);
    // One-pole complex noise per band: noise = noise x rot + tab x gain, as complex pairs, the
    // rotation as (re, re) and (-im, im) pairs and the gain as (g, g): each pair then multiplies
    // in place, nr re + ni (-im) being nr re - ni im.
    void (*bandNoise)(float* noise, const float* rotRe, const float* rotIm, const float* tab, const float* gain,
                      int n);
    // A released voice's 80 bands: band[j] *= g2 / (1 + d d d), d = 2 damping j.
    void (*damp)(float* band, float damping, float g2);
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
