// The overlap-add synthesiser: the two-bin kernel, the guard-bin fold, the rotated overlap-add,
// ring hand-out and silence detection.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/AddSynth.h"
#include "engine/AddSynthHelper.h"
#include "foundation/FFTObject.h"
#include "foundation/FirstOrderFilter.h"
#include "foundation/VectorPath.h"

namespace
{
using C = std::complex<float>;
constexpr float kRate = 44100.0f;

// A 256-point, one-channel, hop-64 synthesiser as each pad holds, without the output shelf.
std::unique_ptr<AddSynth> makeSynth(float shelfGain = 1.0f)
{
    auto s = std::make_unique<AddSynth>(256, 1, 64);
    s->initProcess(kRate, 140.0f, shelfGain);
    return s;
}

// Position in bins -> Hz for the one-channel partial writer.
float binHz(float bins)
{
    return bins / (256.0f / kRate);
}

std::vector<float> drain(AddSynth& s, int n)
{
    std::vector<float> out((size_t)n, 0.0f);
    float* outs[1] = {out.data()};
    EXPECT_EQ(s.getRemSamples(outs, 0, n, 1, nullptr), n);
    return out;
}
} // namespace

TEST(AddSynth, KernelWeights)
{
    struct Case
    {
        float pos;
        int bin;
        float lo, hi;
    } cases[] = {
        {10.0f, 10, 1.0f, 0.0f},
        {10.5f, 10, 0.5675f, 0.5675f},
        {20.25f, 20, 1.0f - 0.25f * (0.73f + 0.27f * 0.25f), 1.0f - 0.75f * (0.73f + 0.27f * 0.75f)},
    };
    for (const Case& c : cases)
    {
        auto sp = makeSynth();
        AddSynth& s = *sp;
        const float f = binHz(c.pos);
        const C a(2.0f, -1.0f);
        ASSERT_TRUE(s.addFastHarms(&f, &a, 1, 0));
        EXPECT_NEAR(s.re[0][c.bin], 2.0f * c.lo, 1e-5f);
        EXPECT_NEAR(s.re[0][c.bin + 1], 2.0f * c.hi, 1e-5f);
        EXPECT_NEAR(s.im[0][c.bin], -1.0f * c.lo, 1e-5f);
        EXPECT_NEAR(s.im[0][c.bin + 1], -1.0f * c.hi, 1e-5f);
        // Nothing else is touched.
        int nonZero = 0;
        for (float v : s.spectrum)
            nonZero += v != 0.0f;
        EXPECT_EQ(nonZero, c.hi == 0.0f ? 2 : 4) << c.pos;
    }
}

// A list of partials sums into each bin exactly as the same partials written one at a time:
// rising partials several to a bin (a low note), falling ones, jumps, repeats and partials
// outside the spectrum.
TEST(AddSynth, PartialListSumsAsOnePartialAtATime)
{
    std::vector<float> freqs;
    for (int i = 0; i < 300; ++i)
        freqs.push_back(41.2f * (float)(i + 1)); // rising, about four to a bin
    for (int i = 0; i < 40; ++i)
        freqs.push_back(9000.f - 173.f * (float)i); // falling
    for (float f : {500.f, 500.f, 12000.f, 60.f, -5.f, 30000.f, 1e9f, 172.2656f, 344.53f})
        freqs.push_back(f);
    std::vector<C> amps;
    for (size_t i = 0; i < freqs.size(); ++i)
        amps.emplace_back(std::sin(0.7f * (float)i), std::cos(1.3f * (float)i) * 0.3f);

    auto list = makeSynth();
    auto single = makeSynth();
    list->re[0][40] = single->re[0][40] = 0.123f; // earlier content of the spectrum stays under the sums
    ASSERT_TRUE(list->addFastHarms(freqs.data(), amps.data(), (int)freqs.size(), 0));
    for (size_t i = 0; i < freqs.size(); ++i)
        single->addFastHarms(&freqs[i], &amps[i], 1, 0);
    for (size_t i = 0; i < list->spectrum.size(); ++i)
        ASSERT_EQ(list->spectrum[i], single->spectrum[i]) << i;
}

// Band values sum into shared bins in band order, as one band after the other would, also when
// the bins fall back or jump.
TEST(AddSynth, BandsSumInBandOrder)
{
    const int bins[] = {3, 3, 4, 4, 4, 5, 2, 7, 7, -1, 127, 8};
    const int n = (int)std::size(bins);
    std::vector<float> lo, hi;
    std::vector<C> vals;
    for (int b = 0; b < n; ++b)
    {
        lo.push_back(0.3f + 0.11f * (float)b);
        hi.push_back(0.9f - 0.07f * (float)b);
        vals.emplace_back(std::sin(1.7f * (float)b), std::cos(0.4f * (float)b));
    }
    auto s = makeSynth();
    s->re[0][4] = 0.25f;
    std::vector<float> re(s->re[0], s->re[0] + 128), im(s->im[0], s->im[0] + 128);
    const C* per[1] = {vals.data()};
    ASSERT_TRUE(s->addBands(bins, lo.data(), hi.data(), per, n, 1));
    for (int b = 0; b < n; ++b)
    {
        const int k = bins[b];
        if (k < 0 || k + 1 >= 128)
            continue;
        re[(size_t)k] += vals[(size_t)b].real() * lo[(size_t)b];
        re[(size_t)k + 1] += vals[(size_t)b].real() * hi[(size_t)b];
        im[(size_t)k] += vals[(size_t)b].imag() * lo[(size_t)b];
        im[(size_t)k + 1] += vals[(size_t)b].imag() * hi[(size_t)b];
    }
    for (int k = 0; k < 128; ++k)
    {
        ASSERT_EQ(s->re[0][k], re[(size_t)k]) << k;
        ASSERT_EQ(s->im[0][k], im[(size_t)k]) << k;
    }
}

TEST(AddSynth, HarmonicSeriesUsesTheSameKernel)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    C amps[3] = {C(1, 0), C(0, 1), C(0.5f, 0)};
    const C* per[1] = {amps};
    ASSERT_TRUE(s.addFastHarms(binHz(4.0f), per, 3, 1));
    EXPECT_NEAR(s.re[0][4], 1.0f, 1e-5f);
    EXPECT_NEAR(s.im[0][8], 1.0f, 1e-5f);
    EXPECT_NEAR(s.re[0][12], 0.5f, 1e-5f);
}

TEST(AddSynth, WritersSetDirtyOnlyWithCount)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    C v[4] = {};
    const C* per[1] = {v};
    int bins[1] = {3};
    float w[1] = {1.0f};
    EXPECT_FALSE(s.addBins(per, 0, 0, 1));
    EXPECT_FALSE(s.addBands(bins, w, w, per, 0, 1));
    EXPECT_FALSE(s.addFastHarms(100.0f, per, 0, 1));
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(s.addBins(per, 0, 2, 0));
    EXPECT_TRUE(s.dirty);
    for (float x : s.spectrum)
        EXPECT_EQ(x, 0.0f);
}

TEST(AddSynth, BandsAndBins)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    C bandVals[2] = {C(1, 2), C(3, 4)};
    const C* bv[1] = {bandVals};
    int bins[2] = {5, 9};
    float lo[2] = {0.25f, 0.5f};
    float hi[2] = {0.75f, 0.125f};
    s.addBands(bins, lo, hi, bv, 2, 1);
    EXPECT_FLOAT_EQ(s.re[0][5], 0.25f);
    EXPECT_FLOAT_EQ(s.im[0][6], 1.5f);
    EXPECT_FLOAT_EQ(s.re[0][9], 1.5f);
    EXPECT_FLOAT_EQ(s.im[0][10], 0.5f);
    C binVals[3] = {C(1, 1), C(2, 2), C(3, 3)};
    const C* bn[1] = {binVals};
    s.addBins(bn, 20, 3, 1);
    EXPECT_FLOAT_EQ(s.re[0][21], 2.0f);
    EXPECT_FLOAT_EQ(s.im[0][22], 3.0f);
}

// Exact bins add onto what the spectrum holds, four at a time and one by one alike, and the
// part of a run outside 0..127 is dropped: runs starting below bin 0, ending past the top, of
// lengths that are no multiple of four.
TEST(AddSynth, BinRunsAddOntoTheSpectrumInsideItsBins)
{
    struct Case
    {
        int firstBin, n;
    } cases[] = {{0, 1}, {3, 4}, {5, 11}, {-6, 13}, {120, 17}, {-3, 140}, {127, 1}, {128, 3}, {-9, 5}};
    for (const Case& c : cases)
    {
        auto s = makeSynth();
        std::vector<float> re(128), im(128);
        for (int k = 0; k < 128; ++k)
        {
            re[(size_t)k] = s->re[0][k] = 0.01f * (float)k;
            im[(size_t)k] = s->im[0][k] = -0.003f * (float)k;
        }
        std::vector<C> vals;
        for (int i = 0; i < c.n; ++i)
            vals.emplace_back(std::sin(0.9f * (float)i) * 0.3f, std::cos(0.2f * (float)i) * 0.7f);
        const C* per[1] = {vals.data()};
        ASSERT_TRUE(s->addBins(per, c.firstBin, c.n, 1));
        for (int i = 0; i < c.n; ++i)
        {
            const int k = c.firstBin + i;
            if (k < 0 || k >= 128)
                continue;
            re[(size_t)k] += vals[(size_t)i].real();
            im[(size_t)k] += vals[(size_t)i].imag();
        }
        for (int k = 0; k < 128; ++k)
        {
            ASSERT_EQ(s->re[0][k], re[(size_t)k]) << c.firstBin << " " << c.n << " bin " << k;
            ASSERT_EQ(s->im[0][k], im[(size_t)k]) << c.firstBin << " " << c.n << " bin " << k;
        }
        // The guard bins below 0 and the imaginary guard bins stay untouched.
        for (int k = 1; k <= 4; ++k)
        {
            EXPECT_EQ(s->re[0][-k], 0.0f);
            EXPECT_EQ(s->im[0][-k], 0.0f);
        }
    }
}

TEST(AddSynth, GuardFoldConjugatesNegativeBins)
{
    // A value written into guard bin -k sounds like its conjugate written onto bin k.
    for (int k = 1; k <= 4; ++k)
    {
        auto ap = makeSynth(), bp = makeSynth();
        AddSynth& a = *ap;
        AddSynth& b = *bp;
        a.re[0][-k] = 0.7f;
        a.im[0][-k] = 0.3f;
        a.dirty = true;
        b.re[0][k] = 0.7f;
        b.im[0][k] = -0.3f;
        b.dirty = true;
        a.processFrame(1);
        b.processFrame(1);
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(a.rings[0][(size_t)i], b.rings[0][(size_t)i], 1e-6f) << k << " " << i;
    }
    // The helper performs the same fold in place.
    float buf[4 + 8 + 4 + 8] = {};
    float* re = buf + 4;
    float* im = buf + 16;
    re[-2] = 1.0f;
    im[-2] = 2.0f;
    re[0] = 3.0f;
    im[0] = 5.0f;
    AddSynthHelper::wrapFFT(re, im);
    EXPECT_EQ(re[2], 1.0f);
    EXPECT_EQ(im[2], -2.0f);
    EXPECT_EQ(re[0], 6.0f);
    EXPECT_EQ(im[0], 0.0f);
}

TEST(AddSynth, ExactBinPartialBecomesSteadySinusoid)
{
    // Bin 8 (32-sample period) with amplitude 0.25: the hop-spaced windows sum to 1 and the
    // unscaled inverse doubles a one-sided bin, so the output settles at amplitude 0.5.
    auto sp = makeSynth();
    AddSynth& s = *sp;
    const float f = binHz(8.0f);
    const C a(0.25f, 0.0f);
    std::vector<float> out;
    for (int frame = 0; frame < 12; ++frame)
    {
        s.addFastHarms(&f, &a, 1, 0);
        s.processFrame(1);
        EXPECT_EQ(s.getNumRemSamples(), 64);
        std::vector<float> piece = drain(s, 64);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    float peak = 0.0f;
    for (size_t i = 256; i < out.size(); ++i)
    {
        peak = std::max(peak, std::fabs(out[i]));
        ASSERT_NEAR(out[i], out[i - 32], 1e-5f) << i;
    }
    EXPECT_NEAR(peak, 0.5f, 1e-3f);
}

// processFrame's in-place inverse and eight-sample overlap-add leave the ring bit for bit where
// the copying inverse and one sample at a time would: frame sizes with and without the blocks,
// hops that put the ring's wrap inside a block, zeros of both signs in the spectrum.
TEST(AddSynth, FrameAddsIntoTheRingAsTheCopyingInverseWould)
{
    struct Case
    {
        int N, hop;
    } cases[] = {{256, 64}, {256, 20}, {256, 7}, {16, 4}, {16, 3}, {8, 0}, {64, 24}};
    for (const Case& c : cases)
    {
        AddSynth s(c.N, 1, c.hop);
        s.initProcess(kRate, 140.0f, 1.0f);
        const int L = (int)s.rings[0].size();
        std::vector<float> ring((size_t)L, 0.0f), frame((size_t)c.N);
        int log2n = 0;
        while ((1 << log2n) < c.N)
            ++log2n;
        FFTObject fft(log2n, FFTObject::kInterleaved);
        uint32_t r = 7u;
        for (int f = 0; f < 9; ++f)
        {
            // The reference folds a copy of the spectrum (four guard bins below each half).
            std::vector<float> re((size_t)c.N / 2 + 4), im((size_t)c.N / 2 + 4);
            for (int k = -4; k < c.N / 2; ++k)
            {
                r = r * 1664525u + 1013904223u;
                const float v = (r >> 28) == 0 ? -0.0f : (float)(int32_t)r * 4.656613e-10f;
                s.re[0][k] = re[(size_t)(k + 4)] = v;
                s.im[0][k] = im[(size_t)(k + 4)] = 0.5f * v;
            }
            s.dirty = true;
            float* fr = re.data() + 4;
            float* fi = im.data() + 4;
            fr[0] *= 2.0f;
            fi[0] = 0.0f;
            for (int k = 1; k <= 4 && k < c.N / 2; ++k)
            {
                fr[k] += fr[-k];
                fi[k] -= fi[-k];
            }
            fft.realift(fr, fi, frame.data());
            for (int j = 0; j < c.N; ++j)
            {
                float& y = ring[(size_t)((s.writePos + j) % L)];
                y = frame[(size_t)((j + c.N / 2) % c.N)] * s.window[(size_t)j] + y;
            }
            s.processFrame(1);
            for (int i = 0; i < L; ++i)
                ASSERT_EQ(std::memcmp(&s.rings[0][(size_t)i], &ring[(size_t)i], 4), 0)
                    << c.N << " hop " << c.hop << " frame " << f << " sample " << i;
        }
    }
}

namespace
{
// Two synthesisers in the same state after a frame: ring, spectrum, positions, silence count.
void expectSameFrameState(const AddSynth& a, const AddSynth& b)
{
    ASSERT_EQ(std::memcmp(a.rings[0].data(), b.rings[0].data(), a.rings[0].size() * 4), 0);
    ASSERT_EQ(std::memcmp(a.spectrum.data(), b.spectrum.data(), a.spectrum.size() * 4), 0);
    ASSERT_EQ(a.writePos, b.writePos);
    ASSERT_EQ(a.silentFrames, b.silentFrames);
    ASSERT_EQ(a.dirty, b.dirty);
}

// count synthesisers rendering alone and count rendering together, synthesiser i of both
// writing from ring position step x i (mod 256).
struct PairedSynths
{
    std::vector<std::unique_ptr<AddSynth>> alone, together;
    std::vector<AddSynth*> batch;
    PairedSynths(int count, int step)
    {
        for (int i = 0; i < count; ++i)
        {
            alone.push_back(makeSynth());
            together.push_back(makeSynth());
            batch.push_back(together.back().get());
            alone.back()->writePos = together.back()->writePos = step * i % 256;
        }
    }
    // Every pair in the same state after frame f; false (with the failure) where one differs.
    bool same(VectorPath path, int spread, int f) const
    {
        for (size_t i = 0; i < alone.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (path == VectorPath::kAvx2 ? "AVX2" : "SSE2") << " spread " << spread
                                            << " count " << alone.size() << " frame " << f << " synth " << i);
            expectSameFrameState(*alone[i], *together[i]);
            if (testing::Test::HasFatalFailure())
                return false;
        }
        return true;
    }
};
} // namespace

// The pads' frames side by side: every synthesiser (one to nine with a frame to render, some
// without) ends as its own processFrame leaves it, ring, positions and silence count to the bit,
// on every vector path, whether the synthesisers write at one ring position or at several (on
// whole blocks of eight or not).
TEST(AddSynth, FramesSideBySideAreEachFrameToTheBit)
{
    forEachVectorPath([](VectorPath path) {
        for (int spread : {0, 8, 3})
            for (int count : {1, 2, 5, 8, 9, 12})
            {
                PairedSynths p(count, spread * 5);
                auto& alone = p.alone;
                auto& together = p.together;
                std::vector<float> scratch((size_t)AddSynth::kSideBySideScratch * 256);
                uint32_t r = 11u + (uint32_t)count;
                for (int f = 0; f < 6; ++f)
                {
                    for (int i = 0; i < count; ++i)
                    {
                        // Every third synthesiser skips a frame now and then.
                        if ((i + f) % 3 == 2)
                            continue;
                        for (int k = -4; k < 128; ++k)
                        {
                            r = r * 1664525u + 1013904223u;
                            const float v = (r >> 28) == 0 ? -0.0f : (float)(int32_t)r * 4.656613e-10f * (float)(i + 1);
                            alone[(size_t)i]->re[0][k] = together[(size_t)i]->re[0][k] = v;
                            alone[(size_t)i]->im[0][k] = together[(size_t)i]->im[0][k] = (r >> 27) == 1 ? 0.0f : 0.5f - v;
                        }
                        alone[(size_t)i]->dirty = together[(size_t)i]->dirty = true;
                    }
                    for (auto& s : alone)
                        s->processFrame(1);
                    AddSynth::processFrames(p.batch.data(), count, scratch.data());
                    if (!p.same(path, spread, f))
                        return;
                }
            }
    });
}

// Spectra written straight into the transforms' lanes: every synthesiser ends as the same
// values added into its own spectrum and its own processFrame leave it, to the bit, on every
// vector path, zeros of both signs included, whether the synthesisers write at one ring
// position or at several.
TEST(AddSynth, LaneFramesAreEachFrameToTheBit)
{
    forEachVectorPath([](VectorPath path) {
        for (int spread : {0, 8, 3})
            for (int count : {2, 5, 8})
            {
                PairedSynths p(count, spread * 7);
                auto& alone = p.alone;
                std::vector<float> scratch((size_t)AddSynth::kSideBySideScratch * 256);
                uint32_t r = 5u + (uint32_t)count;
                for (int f = 0; f < 4; ++f)
                {
                    for (int i = 0; i < count; ++i)
                    {
                        std::vector<AddSynth::Complex> vals(128);
                        for (int k = 0; k < 128; ++k)
                        {
                            r = r * 1664525u + 1013904223u;
                            const float v = (float)(int32_t)r * 4.656613e-10f * (float)(i + 1);
                            vals[(size_t)k] = {(r >> 28) == 0 ? -0.0f : v, (r >> 27) == 1 ? -0.0f : 0.5f - v};
                            // Added into lanes of zeros, as into a cleared spectrum.
                            scratch[(size_t)(8 * k + i)] = 0.0f + vals[(size_t)k].real();
                            scratch[(size_t)(8 * 128 + 8 * k + i)] = 0.0f + vals[(size_t)k].imag();
                        }
                        const AddSynth::Complex* v[1] = {vals.data()};
                        alone[(size_t)i]->addBins(v, 0, 128, 1);
                        alone[(size_t)i]->processFrame(1);
                    }
                    AddSynth::processLaneFrames(p.batch.data(), count, scratch.data());
                    if (!p.same(path, spread, f))
                        return;
                }
            }
    });
}

// The output shelf hands out what the one-pole shelf filter gives on the unshelved samples, bit
// for bit, in hand-outs of any length (the four-wide outputs and their tails) and across the
// ring's wrap.
TEST(AddSynth, ShelvedHandOutIsTheShelfFilterOfThePlainOne)
{
    auto shelved = makeSynth(10.0f), plain = makeSynth(1.0f);
    FirstOrderFilter f{};
    f.setLowShelf(140.0f / kRate, 10.0f);
    std::vector<float> a(64), b(64), want(64);
    float* pa[1] = {a.data()};
    float* pb[1] = {b.data()};
    const int lengths[] = {1, 5, 32, 7, 64, 3};
    int chunk = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        for (auto* s : {shelved.get(), plain.get()})
        {
            const float freq = binHz(3.3f + (float)frame);
            const C amp(0.8f, -0.2f * (float)frame);
            s->addFastHarms(&freq, &amp, 1, 0);
            s->processFrame(1);
        }
        for (int left = 64; left > 0;)
        {
            const int len = std::min(left, lengths[chunk++ % 6]);
            ASSERT_EQ(shelved->getRemSamples(pa, 0, len, 1, nullptr), len);
            ASSERT_EQ(plain->getRemSamples(pb, 0, len, 1, nullptr), len);
            f.process(b.data(), want.data(), len);
            for (int i = 0; i < len; ++i)
                ASSERT_EQ(std::memcmp(&a[(size_t)i], &want[(size_t)i], 4), 0) << frame << " " << left << " " << i;
            left -= len;
        }
    }
}

// A shelf left to the caller (shelf.process on the samples handed out) gives the samples,
// state and silence reports of the synthesiser's own: through notes, the quiet frames while the
// shelf decays (where the synthesiser keeps its shelf) and hand-outs across the ring's end.
TEST(AddSynth, ShelfLeftToTheCallerMatchesTheSynthesisersOwn)
{
    auto own = makeSynth(10.0f), left = makeSynth(10.0f);
    std::vector<float> a(64), b(64);
    float* pa[1] = {a.data()};
    float* pb[1] = {b.data()};
    const int lengths[] = {64, 5, 32, 7, 64, 3, 1, 17};
    int chunk = 0, later = 0, kept = 0;
    for (int frame = 0; frame < 200; ++frame)
    {
        for (auto* s : {own.get(), left.get()})
        {
            if (frame < 6 || frame == 40)
            {
                const float freq = binHz(1.3f + (float)frame);
                const C amp(0.8f, -0.2f * (float)frame);
                s->addFastHarms(&freq, &amp, 1, 0);
            }
            s->processFrame(1);
        }
        for (int rest = 64; rest > 0;)
        {
            const int len = std::min(rest, lengths[chunk++ % 8]);
            bool silentA = true, silentB = false, shelfLater = false;
            ASSERT_EQ(own->getRemSamples(pa, 0, len, 1, &silentA), len);
            ASSERT_EQ(left->getRemSamples(pb, 0, len, 1, &silentB, &shelfLater), len);
            if (shelfLater)
                left->shelf.process(b.data(), b.data(), len);
            (shelfLater ? later : kept)++;
            ASSERT_EQ(silentA, silentB) << frame << " " << rest;
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * (size_t)len), 0) << frame << " " << rest;
            ASSERT_EQ(std::memcmp(&own->shelf.state[0], &left->shelf.state[0], sizeof(float)), 0) << frame;
            rest -= len;
        }
    }
    EXPECT_GT(later, 0);
    EXPECT_GT(kept, 0);
    // Left to nobody, or in two channels, the synthesiser keeps its shelf.
    auto two = std::make_unique<AddSynth>(256, 2, 64);
    two->initProcess(kRate, 140.0f, 10.0f);
    const float freq = binHz(4.0f);
    const C amp(0.5f, 0.0f);
    two->addFastHarms(&freq, &amp, 1, 0);
    two->processFrame(2);
    float* p2[2] = {a.data(), b.data()};
    bool shelfLater = true;
    two->getRemSamples(p2, 0, 64, 2, nullptr, &shelfLater);
    EXPECT_FALSE(shelfLater);
}

TEST(AddSynth, EmptyFramesAndSilence)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    const float f = binHz(8.0f);
    const C a(0.25f, 0.0f);
    s.addFastHarms(&f, &a, 1, 0);
    s.processFrame(1);
    drain(s, 64);
    EXPECT_EQ(s.silentFrames, 0);
    bool silent = true;
    float out[64];
    float* outs[1] = {out};
    for (int frame = 1; frame <= 7; ++frame)
    {
        const int before = s.writePos;
        s.processFrame(1);
        EXPECT_EQ(s.writePos, (before + 64) % 256);
        EXPECT_EQ(s.silentFrames, frame);
        s.getRemSamples(outs, 0, 64, 1, &silent);
        EXPECT_EQ(silent, frame >= 7) << frame;
    }
    // An empty frame adds nothing to the ring.
    for (float v : s.rings[0])
        EXPECT_EQ(v, 0.0f);
    s.silentFrames = 1073741823 + 1;
    s.processFrame(1);
    EXPECT_EQ(s.silentFrames, 1073741824);
}

TEST(AddSynth, SilenceWaitsForTheShelfToDecay)
{
    auto sp = makeSynth(10.0f);
    AddSynth& s = *sp; // the engine's output shelf: 140 Hz, gain 10
    const float f = binHz(1.0f);
    const C a(0.25f, 0.0f);
    s.addFastHarms(&f, &a, 1, 0);
    s.processFrame(1);
    float out[64];
    float* outs[1] = {out};
    bool silent = true;
    s.getRemSamples(outs, 0, 64, 1, &silent);
    EXPECT_FALSE(silent);
    int firstSilent = -1;
    for (int frame = 1; frame < 400 && firstSilent < 0; ++frame)
    {
        s.processFrame(1);
        s.getRemSamples(outs, 0, 64, 1, &silent);
        if (silent)
            firstSilent = frame;
    }
    EXPECT_GT(firstSilent, 7);
    EXPECT_LT(std::fabs(s.shelf.state[0]), 1e-6f);
}

TEST(AddSynth, HandOutIsBoundedAndClearsTheRing)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    const float f = binHz(3.0f);
    const C a(1.0f, 0.0f);
    s.addFastHarms(&f, &a, 1, 0);
    s.processFrame(1);
    float out[200] = {};
    float* outs[1] = {out};
    EXPECT_EQ(s.getRemSamples(outs, 10, 200, 1, nullptr), 64);
    EXPECT_EQ(s.getNumRemSamples(), 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(s.rings[0][(size_t)i], 0.0f);
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_NE(out[10 + 63], 0.0f);
    s.processFrame(1);
    EXPECT_EQ(s.getNumRemSamples(), 64);
    s.reset();
    EXPECT_EQ(s.writePos, 0);
    EXPECT_EQ(s.readPos, 0);
    EXPECT_EQ(s.getNumRemSamples(), 0);
    EXPECT_EQ(s.process(outs, 0, 0, 1, nullptr), 0);
}

TEST(AddSynth, OutOfRangePartialsAreDropped)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    const float f[3] = {binHz(-1.0f), binHz(127.5f), binHz(400.0f)};
    const C a[3] = {C(1, 1), C(1, 1), C(1, 1)};
    EXPECT_TRUE(s.addFastHarms(f, a, 3, 0));
    for (float v : s.spectrum)
        EXPECT_EQ(v, 0.0f);
}

TEST(AddSynth, WindowSumsToOneAtHopSpacing)
{
    auto sp = makeSynth();
    AddSynth& s = *sp;
    for (int i = 0; i < 64; ++i)
    {
        float sum = 0.0f;
        for (int m = 0; m < 4; ++m)
            sum += s.window[(size_t)(i + 64 * m)];
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(AddSynthHelpers, SmallFunctions)
{
    float x[3] = {1.0f, 2.0f, 0.0f};
    float acc[3];
    accumulateOctaves(x, 3, acc);
    EXPECT_FLOAT_EQ(acc[0], 2.0f);
    EXPECT_FLOAT_EQ(acc[1], 5.5f);
    EXPECT_FLOAT_EQ(acc[2], 6.5f);
    char dst[8];
    EXPECT_EQ(safeStringCopyN(dst, "abc", 8), 3);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(safeStringCopyN(dst, "abcdefgh", 4), 4);
    EXPECT_EQ(safeStringCopyN(dst, "abc", 0), 1);
    float ring[4] = {};
    float src[6] = {1, 2, 3, 4, 5, 6};
    AddSynthHelper::ringBufAdd(ring, 4, 3, src, 6, nullptr);
    EXPECT_EQ(ring[3], 1.0f + 5.0f);
    EXPECT_EQ(ring[0], 2.0f + 6.0f);
    float feats[81];
    for (int i = 0; i < 81; ++i)
        feats[i] = 100.0f;
    regularizeFeats(feats);
    EXPECT_FLOAT_EQ(feats[79], 79.0f);
    EXPECT_NEAR(feats[78], 78.9f, 1e-4f);
    const std::vector<float> sm = weightedSmooth({1, 1, 1}, {1, 1, 1});
    for (float v : sm)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(AddSynthHelpers, CatmullRomReproducesStraightLines)
{
    const float x[6] = {0, 1, 2, 3, 4, 5};
    const float y[6] = {0, 2, 4, 6, 8, 10};
    const float q[4] = {1.0f, 1.5f, 2.25f, 3.9f};
    float out[4];
    sortedInterpolateUnsafe(x, y, q, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 2.0f * q[i], 1e-5f);
    const float last = sortedInterpolateUnsafe(x, y, 1.0f, 0.5f, out, 4);
    EXPECT_FLOAT_EQ(last, 3.0f);
    EXPECT_NEAR(out[3], 5.0f, 1e-5f);
    float a = 1, b = 2;
    float* src[2] = {&a, &b};
    float* dst[2] = {};
    movePointers(src, dst, 0, 2);
    EXPECT_EQ(dst[1], &b);
}
