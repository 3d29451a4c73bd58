// Every vector path of the voice loops gives the very bits of the four-lane path, on lengths
// that leave remainders, with values of every sign and size the loops meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "engine/EngineHarness.h"
#include "engine/SynthTables.h"
#include "engine/VoiceKernels.h"

namespace
{

constexpr int kLen = 256;

struct Buffers
{
    explicit Buffers(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-3.f, 3.f);
        for (auto& b : f)
        {
            b.resize(2 * kLen + 16);
            for (float& x : b)
                x = u(rng);
        }
        for (auto& b : pos)
        {
            b.resize(kLen + 16);
            for (float& x : b)
                x = std::fabs(u(rng)) * 0.01f;
        }
        // Band indices of bins: rising slowly as real bins do (neighbours share bands), or at random.
        idx.resize(kLen);
        for (int i = 0; i < kLen; ++i)
            idx[(size_t)i] = seed % 2 ? (int)(rng() % 78) : std::min(20 + (i * 3) / 5, 78);
    }
    std::vector<float> f[24];
    std::vector<float> pos[4]; // small positive values (band powers)
    std::vector<int> idx;
    float* operator[](int i) { return f[i].data() + 1; }
};

bool sameBits(const Buffers& a, const Buffers& b)
{
    for (int i = 0; i < 24; ++i)
        if (std::memcmp(a.f[i].data(), b.f[i].data(), a.f[i].size() * sizeof(float)) != 0)
            return false;
    return true;
}

// Runs one kernel of table k over buffers made from seed.
void runAll(const voice::Kernels& k, Buffers& B, int n, int which)
{
    float* p0 = B.pos[0].data() + 1;
    float* p1 = B.pos[1].data() + 1;
    switch (which)
    {
    case 0:
        k.bandNoise(B[0], B[1], B[2], B[3], B[4], n / 2);
        break;
    case 1:
        k.partials({B[0], p0, B[1], 3.f, 0.0007f, 1e-6f, 2e-6f, 0.9f, -0.4f, B[2], B[3], B[4]}, n / 2);
        break;
    case 2: // positions on both sides of the spectrum and past it
        k.partialProducts(B[0], B[1], 30.f, 64.f, reinterpret_cast<int*>(B[2]), B[3], n / 2);
        break;
    case 3:
        k.smoothOne(n, p0, p1, B[0], B[1], B[2], B.f[23].data()); // scratch of 3 n
        break;
    case 4:
        k.addTo(B[0], B[1], n, false);
        k.addTo(B[2], B[1], n, true);
        break;
    case 5:
        k.pairRecords(B[0], B[1], B[2], B[3], n / 2);
        break;
    }
}

} // namespace

TEST(VoiceKernels, EveryPathGivesTheBitsOfTheFourLanePath)
{
    const voice::Kernels& ref = voice::sse2Kernels();
    harness::forEachVectorPath([&](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int which = 0; which < 6; ++which)
            for (int n : {1, 7, 79, 100, 150, 2, 8, 80, 101, 151})
            {
                Buffers a(1234u + (uint32_t)n), b(1234u + (uint32_t)n);
                runAll(ref, a, n, which);
                runAll(k, b, n, which);
                EXPECT_TRUE(sameBits(a, b)) << k.name << " kernel " << which << " n " << n;
            }
    });
}

// A pad's sums begin from zero with its first voice (a -0 level becomes 0, as it does added to
// a cleared sum) and add each further voice, at lengths that leave remainders.
TEST(VoiceKernels, SumsBeginFromZero)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int n : {1, 3, 4, 9, 13, 300})
        {
            std::vector<float> x((size_t)n), y((size_t)n), sums((size_t)n, 5.f);
            for (int i = 0; i < n; ++i)
            {
                x[(size_t)i] = i % 3 == 0 ? -0.f : 0.37f * (float)(i - 7);
                y[(size_t)i] = i % 4 == 1 ? -0.f : 0.11f * (float)i;
            }
            k.addTo(sums.data(), x.data(), n, true);
            k.addTo(sums.data(), y.data(), n, false);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(sums[(size_t)i]),
                          std::bit_cast<uint32_t>((0.f + x[(size_t)i]) + y[(size_t)i]))
                    << k.name << " n " << n << " element " << i;
        }
    });
}

// The smoothing of a block of voices, or two or four blocks side by side, gives each voice the
// bits of its lone pass.
TEST(VoiceKernels, SideBySideSmoothingMatchesTheLonePass)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int regs : {1, 2, 4})
        {
            const int W = k.smoothLanes, block = voice::blockStride(W), lanes = regs * W, n = 150;
            // Lane l: lane l % W of block l / W, the blocks block floats apart.
            auto at = [&](int l, int q) { return (size_t)(block * (l / W) + W * q + l % W); };
            std::mt19937 rng(7);
            std::uniform_real_distribution<float> u(0.01f, 2.f);
            std::vector<float> in[5], wide[5], acc((size_t)voice::kAccFloats);
            for (int a = 0; a < 5; ++a)
            {
                in[a].resize((size_t)(regs * block));
                for (float& x : in[a])
                    x = u(rng);
                wide[a] = in[a];
            }
            (regs == 4 ? k.smoothQuad : regs == 2 ? k.smoothPair : k.smooth)(
                n, wide[0].data(), wide[1].data(), wide[2].data(), wide[3].data(), wide[4].data(), acc.data());
            for (int l = 0; l < lanes; ++l)
            {
                std::vector<float> one[5], acc1((size_t)(3 * n));
                for (int a = 0; a < 5; ++a)
                    for (int q = 0; q < n; ++q)
                        one[a].push_back(in[a][at(l, q)]);
                k.smoothOne(n, one[0].data(), one[1].data(), one[2].data(), one[3].data(), one[4].data(),
                            acc1.data());
                for (int q = 0; q < n; ++q)
                {
                    ASSERT_EQ(one[3][(size_t)q], wide[3][at(l, q)]) << k.name << " lane " << l;
                    ASSERT_EQ(one[4][(size_t)q], wide[4][at(l, q)]) << k.name << " lane " << l;
                }
            }
        }
    });
}

// Every path renders the engine's very bits at every rate the band split changes with, kit and
// synth track alike.
TEST(VoiceKernels, EveryPathRendersTheSameBitsAtEveryRate)
{
    for (float rate : {44100.f, 48000.f, 96000.f})
    {
        std::vector<std::vector<float>> first;
        harness::forEachVectorPath([&](const char* path) {
            harness::reseedGenerators();
            auto s = std::make_unique<BandSynth>();
            harness::giveSounds(*s);
            s->params[20 * 3 + 17].setVal(4);
            s->init(rate, 2);
            harness::Harness h(*s, 2);
            std::vector<harness::NoteEvent> ev;
            for (int p = 0; p < 8; ++p)
                ev.push_back({p * 700, 36 + p, 0.4f + 0.07f * (float)p});
            ev.push_back({3000, 39, 0.9f});
            h.render(12000, 256, ev);
            s->params[270].setVal(2);
            h.render(8000, 100, {{(int)h.time, 50, 0.8f}, {(int)h.time + 10, 57, 0.6f}});
            std::vector<std::vector<float>> out = {h.out[0], h.out[1]};
            EXPECT_GT(harness::energy(out[0]), 0.0) << rate;
            if (first.empty())
                first = out;
            else
                EXPECT_TRUE(out == first) << path << " at " << rate << " Hz";
        });
    }
}

// A block of voices for the noise path's lane kernels: each voice's inputs on its own, and the
// tables every voice shares. Bins read bands 20 to 79, as real bins do; only a few bands are
// peaked in frequency, so some bins move power and others do not, below and above themselves.
struct NoiseVoices
{
    static constexpr int kBands = 20, kFirstBin = 22, kBins = 150, kN = kBands + kBins;
    // Bands peakedFrom to peakedTo are peaked: all that bins read, and nearly every bin moves
    // power, several of them to the same bins.
    NoiseVoices(int count, uint32_t seed, int peakedFrom = 40, int peakedTo = 47)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.f, 1.f), w(0.f, 1.f);
        for (int k = 0; k < 80; ++k)
        {
            quadC.push_back(10 * u(rng) + 20);
            quadB.push_back(u(rng));
            quadA.push_back(0.1f * u(rng));
            fSharpBias.push_back(k >= peakedFrom && k < peakedTo ? w(rng) - 1.f : -4.f);
            tSharpScale.push_back(2 * w(rng));
            lagScale.push_back(3 * u(rng));
        }
        voice::fillBandConsts(bands, bandRows, quadC.data(), quadB.data(), quadA.data(), fSharpBias.data(),
                              tSharpScale.data(), lagScale.data());
        for (int i = 0; i < kBins; ++i)
        {
            voice::BinSource b;
            b.band = std::min(20 + (i * 3) / 5, 78);
            b.wLow = w(rng);
            b.wHigh = 1 - b.wLow;
            b.gain = w(rng);
            bins.push_back(b);
            binBand.push_back(b.band);
            binWLow.push_back(b.wLow);
            binWHigh.push_back(b.wHigh);
            binGain.push_back(b.gain);
        }
        binColumns = {binBand.data(), binWLow.data(), binWHigh.data(), binGain.data()};
        voices.resize((size_t)count);
        for (Voice& v : voices)
        {
            for (auto& f : v.frames)
                for (int k = 0; k < 82; ++k)
                    f.push_back(w(rng) * w(rng));
            for (int q = 0; q < 2 * kN; ++q)
            {
                v.z.push_back(u(rng));
                v.noise.push_back(u(rng));
            }
            v.absDcM1 = w(rng) - 1;
            v.mixBias = 1 - 0.5f * w(rng);
            v.kd = w(rng);
        }
    }
    struct Voice
    {
        std::vector<float> frames[3], z, noise;
        float absDcM1 = 0, mixBias = 0, kd = 0;
    };
    // Lanes of every voice, W of them (spare lanes repeat the first voice); get picks the array.
    template <class Get> std::vector<float> lanes(int W, int n, Get get) const
    {
        std::vector<float> out((size_t)(W * n));
        for (int l = 0; l < W; ++l)
            for (int q = 0; q < n; ++q)
                out[(size_t)(W * q + l)] = get(voices[(size_t)(l < (int)voices.size() ? l : 0)])[(size_t)q];
        return out;
    }
    std::vector<float> quadC, quadB, quadA, fSharpBias, tSharpScale, lagScale;
    voice::BandConsts bands[80];
    voice::BandConstRows bandRows;
    std::vector<voice::BinSource> bins;
    // The bins as columns (binColumns points into them).
    std::vector<int> binBand;
    std::vector<float> binWLow, binWHigh, binGain;
    voice::BinColumns binColumns;
    std::vector<Voice> voices;
};

// What the lane kernels hand on, W lanes wide, and the prepare step's band features (scratch).
struct NoiseOut
{
    explicit NoiseOut(int W)
    {
        rows.assign((size_t)(voice::kPrepareRows * voice::kLaneRows), -7.f);
        scratch.assign((size_t)(5 * 80 * W), -7.f);
    }
    // Row o: a, b, lag, zr, zi, power, noiseMix.
    float* out(int o) { return rows.data() + o * voice::kLaneRows; }
    const float* out(int o) const { return rows.data() + o * voice::kLaneRows; }
    std::vector<float> rows;
    std::vector<float> scratch;
};

NoiseOut prepareBlock(const voice::Kernels& k, const NoiseVoices& in, int W, int live)
{
    auto frame = [&](int f) { return in.lanes(W, 82, [f](const NoiseVoices::Voice& v) { return v.frames[f]; }); };
    const std::vector<float> O = frame(0), M = frame(1), N = frame(2);
    const std::vector<float> z = in.lanes(W, 2 * NoiseVoices::kN, [](const NoiseVoices::Voice& v) { return v.z; });
    auto scalar = [&](float NoiseVoices::Voice::*field) {
        return in.lanes(W, 1, [field](const NoiseVoices::Voice& v) { return std::vector<float>{v.*field}; });
    };
    const std::vector<float> dc = scalar(&NoiseVoices::Voice::absDcM1), bias = scalar(&NoiseVoices::Voice::mixBias);
    NoiseOut r(W);
    (W == 1 ? k.prepareOne : k.prepare)({O.data() + W, M.data() + W, N.data() + W, in.bands, in.bins.data(),
                                         NoiseVoices::kBands,
                                         NoiseVoices::kFirstBin, NoiseVoices::kBins, live, dc.data(), bias.data(),
                                         z.data(), r.scratch.data(), r.out(0), nullptr, nullptr});
    return r;
}

// The noise path's lane kernels: every lane of a block, full or holding one voice, gives the
// bits of its voice alone (the plain scalar code), on every path.
TEST(VoiceKernels, EveryLaneOfABlockGivesTheBitsOfItsVoiceAlone)
{
    constexpr int kN = NoiseVoices::kN;
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        const int W = k.smoothLanes;
        for (int live : {W, 1})
        {
            const NoiseVoices in(live, 5u + (uint32_t)live);
            NoiseOut block = prepareBlock(k, in, W, live);
            const std::vector<float> noise =
                in.lanes(W, 2 * kN, [](const NoiseVoices::Voice& v) { return v.noise; });
            std::vector<float> io = noise;
            const std::vector<float> kd =
                in.lanes(W, 1, [](const NoiseVoices::Voice& v) { return std::vector<float>{v.kd}; });
            k.levels({block.out(5), block.out(6), block.out(3), block.out(4), kd.data(),
                      io.data()},
                     kN);
            for (int l = 0; l < live; ++l)
            {
                NoiseVoices one = in;
                one.voices = {in.voices[(size_t)l]};
                NoiseOut alone = prepareBlock(k, one, 1, 1);
                for (int o = 0; o < 7; ++o)
                    for (int q = 0; q < kN; ++q)
                        ASSERT_EQ(std::bit_cast<uint32_t>(alone.out(o)[(size_t)q]),
                                  std::bit_cast<uint32_t>(block.out(o)[(size_t)(W * q + l)]))
                            << k.name << " live " << live << " lane " << l << " output " << o << " element " << q;
                std::vector<float> io1 = in.voices[(size_t)l].noise;
                const float kd1 = in.voices[(size_t)l].kd;
                k.levelsOne({alone.out(5), alone.out(6), alone.out(3), alone.out(4), &kd1,
                             io1.data()},
                            kN);
                for (int q = 0; q < 2 * kN; ++q)
                    ASSERT_EQ(std::bit_cast<uint32_t>(io1[(size_t)q]), std::bit_cast<uint32_t>(io[(size_t)(W * q + l)]))
                        << k.name << " live " << live << " lane " << l << " level " << q;
            }
        }
    });
}

// A voice playing alone runs with its elements side by side: the same bits as element by
// element, whatever the band and bin counts leave at the vectors' ends, on every path.
TEST(VoiceKernels, AloneSideBySideGivesTheBitsOfElementByElement)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (const auto& [bands, bins, peaked] : {std::tuple{20, 150, 40}, std::tuple{20, 150, 20},
                                                  std::tuple{17, 147, 20}, std::tuple{1, 3, 40}, std::tuple{0, 150, 40}})
        {
            const NoiseVoices in(1, 7u + (uint32_t)bands, peaked, peaked == 20 ? 80 : 47);
            const NoiseVoices::Voice& v = in.voices[0];
            const int n = bands + bins;
            voice::PrepareArgs args{v.frames[0].data() + 1, v.frames[1].data() + 1, v.frames[2].data() + 1, in.bands,
                                    in.bins.data(), bands, NoiseVoices::kFirstBin, bins, 1, &v.absDcM1, &v.mixBias,
                                    v.z.data(), nullptr, nullptr, &in.bandRows, &in.binColumns};
            NoiseOut one(1), wide(1);
            args.scratch = one.scratch.data();
            args.out = one.out(0);
            k.prepareOne(args);
            args.scratch = wide.scratch.data();
            args.out = wide.out(0);
            args.bands = nullptr;
            args.bins = nullptr;
            k.prepareAlone(args);
            int moved = 0;
            for (int o = 0; o < voice::kPrepareRows; ++o)
                for (int q = 0; q < n; ++q)
                    ASSERT_EQ(std::bit_cast<uint32_t>(one.out(o)[(size_t)q]), std::bit_cast<uint32_t>(wide.out(o)[(size_t)q]))
                        << k.name << " " << bands << " bands, output " << o << " element " << q;
            for (size_t q = 0; q < one.scratch.size(); ++q)
                ASSERT_EQ(std::bit_cast<uint32_t>(one.scratch[q]), std::bit_cast<uint32_t>(wide.scratch[q]))
                    << k.name << " " << bands << " bands, feature " << q;
            for (int i = 0; i < bins; ++i)
                moved += one.out(voice::kRowPower)[(size_t)(bands + i)] != in.voices[0].frames[1][0];
            std::vector<float> ioOne = v.noise, ioWide = v.noise;
            k.levelsOne({one.out(5), one.out(6), one.out(3), one.out(4), &v.kd, ioOne.data()}, n);
            k.levelsAlone({wide.out(5), wide.out(6), wide.out(3), wide.out(4), &v.kd, ioWide.data()}, n);
            for (size_t q = 0; q < ioOne.size(); ++q)
                ASSERT_EQ(std::bit_cast<uint32_t>(ioOne[q]), std::bit_cast<uint32_t>(ioWide[q]))
                    << k.name << " " << bands << " bands, level " << q;
            EXPECT_GT(moved, 0);
        }
    });
}

// The bins' power placement, written out bin by bin from the band features the kernel leaves
// in its scratch: every lane adds the same terms to the same values in the same order, whether
// its neighbours move power or not.
TEST(VoiceKernels, BinPowerPlacementAddsInBinOrder)
{
    constexpr int NB = NoiseVoices::kBands, kBins = NoiseVoices::kBins, kFirstBin = NoiseVoices::kFirstBin;
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int W : {1, k.smoothLanes})
        {
            const NoiseVoices in(W, 99u);
            const NoiseOut r = prepareBlock(k, in, W, W);
            for (int l = 0; l < W; ++l)
            {
                auto band = [&](int row, int b) { return r.scratch[(size_t)(W * (80 * row + b) + l)]; };
                const std::vector<float>& M = in.voices[(size_t)l].frames[1];
                std::vector<float> expected(NB + kBins, 0.f);
                for (int b = 0; b < NB; ++b)
                    expected[(size_t)b] = M[(size_t)b + 1];
                int moved = 0;
                for (int i = 0; i < kBins; ++i)
                {
                    const voice::BinSource& bin = in.bins[(size_t)i];
                    const int b = bin.band;
                    const float wl = bin.wLow, wh = bin.wHigh;
                    auto at = [&](int row) { return band(row, b) * wl + band(row, b + 1) * wh; };
                    const float p = (M[(size_t)b + 1] * wl + M[(size_t)b + 2] * wh) * bin.gain;
                    const float fS = at(0), ce = at(3);
                    const float binPos = (float)(kFirstBin + i) / 4;
                    const float c = std::min(std::max(fS, 0.f) * std::max((std::fabs(ce - binPos) - 0.4f) * 5.f, 0.f), 1.f);
                    const int m = NB + i;
                    if (c > 1e-9f)
                    {
                        ++moved;
                        const float q = std::min(4 * ce - (float)kFirstBin, (float)kBins - 1.001f) + (float)NB;
                        const int rr = std::max((int)q, 0);
                        const float f = q - (float)rr;
                        expected[(size_t)rr] += (1 - f) * c * p;
                        expected[(size_t)rr + 1] += f * c * p;
                        expected[(size_t)m] += (1 - c) * p;
                    }
                    else
                    {
                        expected[(size_t)m] += p;
                    }
                }
                EXPECT_GT(moved, 0);
                EXPECT_LT(moved, kBins / 2);
                for (int q = 0; q < NB + kBins; ++q)
                    ASSERT_EQ(std::bit_cast<uint32_t>(expected[(size_t)q]),
                              std::bit_cast<uint32_t>(r.out(5)[(size_t)(W * q + l)]))
                        << k.name << " W " << W << " lane " << l << " element " << q;
            }
        }
    });
}

// A released voice's damping of its bands: every path gives the plain loop's bits, from no
// damping to far more than a release reaches.
TEST(VoiceKernels, DampingGivesThePlainLoopsBits)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.f, 2.f);
        for (const float damping : {0.f, 0.0037f, 0.25f, 1.7f, 40.f})
            for (const float g2 : {1.f, 0.37f, 0.f})
            {
                float band[80], want[80];
                for (int j = 0; j < 80; ++j)
                    band[j] = want[j] = u(rng);
                for (int j = 0; j < 80; ++j)
                {
                    const float d = 2 * damping * (float)j;
                    want[j] *= g2 / (1 + d * d * d);
                }
                k.damp(band, damping, g2);
                for (int j = 0; j < 80; ++j)
                    ASSERT_EQ(std::bit_cast<uint32_t>(band[j]), std::bit_cast<uint32_t>(want[j]))
                        << k.name << " damping " << damping << " g2 " << g2 << " band " << j;
            }
    });
}

// Interleaving for the smoothing moves every value to its place and back, for every group size
// the engine uses and lengths that leave remainders.
TEST(VoiceKernels, InterleavingPlacesEveryValueAndBack)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int count : {4, 8, 16, 32})
            for (int n : {1, 3, 4, 7, 8, 13, 125})
            {
                const int stride = count;
                std::vector<std::vector<float>> rows((size_t)count), back((size_t)count);
                std::vector<const float*> src;
                std::vector<float*> dst;
                for (int i = 0; i < count; ++i)
                {
                    for (int q = 0; q < n; ++q)
                        rows[(size_t)i].push_back((float)(1000 * i + q));
                    back[(size_t)i].assign((size_t)n, -1.f);
                    src.push_back(rows[(size_t)i].data());
                    dst.push_back(back[(size_t)i].data());
                }
                std::vector<float> out((size_t)(stride * n), -1.f);
                k.interleave(src.data(), count, n, stride, out.data());
                for (int q = 0; q < n; ++q)
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(out[(size_t)(stride * q + i)], (float)(1000 * i + q))
                            << k.name << " count " << count << " n " << n;
                k.deinterleave(out.data(), count, n, stride, dst.data());
                EXPECT_TRUE(back == rows) << k.name << " count " << count << " n " << n;
            }
    });
}

// The smoothing passes of every path give the bits of the plain serial formulas, written out here,
// also where the running sum is zero and only its guard keeps the division finite.
TEST(VoiceKernels, SmoothingFollowsThePlainFormulas)
{
    harness::forEachVectorPath([](const char*) {
        const voice::Kernels& k = voice::kernels();
        for (int zeros : {0, 3, 40})
        {
            const int n = 125, lanes = k.smoothLanes;
            std::mt19937 rng(11u + (uint32_t)zeros);
            std::uniform_real_distribution<float> u(0.01f, 2.f), f(-3.f, 3.f);
            // Per lane: a, b, lag fraction, zr, zi; the first elements without weight.
            std::vector<float> v[5];
            for (int c = 0; c < 5; ++c)
                for (int q = 0; q < n * lanes; ++q)
                    v[c].push_back(c == 2 ? f(rng) : u(rng));
            for (int q = 0; q < zeros * lanes; ++q)
                v[0][(size_t)q] = v[1][(size_t)q] = 0;
            std::vector<float> wide[5] = {v[0], v[1], v[2], v[3], v[4]},
                                     acc((size_t)voice::kAccFloats);
            k.smooth(n, wide[0].data(), wide[1].data(), wide[2].data(), wide[3].data(), wide[4].data(), acc.data());
            for (int l = 0; l < lanes; ++l)
            {
                auto at = [&](int c, int q) { return v[c][(size_t)(lanes * q + l)]; };
                std::vector<float> zr(n), zi(n), sum(n), rd(n), lr(n), li(n);
                for (int q = 0; q < n; ++q)
                {
                    zr[q] = at(3, q);
                    zi[q] = at(4, q);
                    const float x = at(2, q), t = x - std::floor(x), h = 4 * t * (1 - t);
                    lr[q] = 1 - h * h * (1.47310531f + 0.526894689f * h * h);
                    li[q] = (0.5f - t) * h * (3.32024693f + h * (1.78518045f + 1.20803988f * h));
                }
                zr[0] *= at(0, 0);
                zi[0] *= at(0, 0);
                sum[0] = at(0, 0);
                for (int q = 0; q + 1 < n; ++q)
                {
                    const float b = at(1, q);
                    rd[q] = 1.f / ((lr[q] * lr[q] + li[q] * li[q]) * b + sum[q] + 1e-30f);
                    const float g = b * rd[q], a = at(0, q + 1);
                    sum[q + 1] = sum[q] * g + a;
                    const float Lr = g * lr[q], Li = g * li[q];
                    zr[q + 1] = a * zr[q + 1] + (Lr * zr[q] - Li * zi[q]);
                    zi[q + 1] = a * zi[q + 1] + (Lr * zi[q] + Li * zr[q]);
                }
                zr[n - 1] /= sum[n - 1] + 1e-30f;
                zi[n - 1] /= sum[n - 1] + 1e-30f;
                for (int q = n - 2; q >= 0; --q)
                {
                    const float b = at(1, q), Lr = b * lr[q], Li = b * -li[q];
                    zr[q] = (zr[q] + (Lr * zr[q + 1] - Li * zi[q + 1])) * rd[q];
                    zi[q] = (zi[q] + (Lr * zi[q + 1] + Li * zr[q + 1])) * rd[q];
                }
                for (int q = 0; q < n; ++q)
                {
                    ASSERT_EQ(zr[q], wide[3][(size_t)(lanes * q + l)]) << k.name << " zeros " << zeros << " q " << q;
                    ASSERT_EQ(zi[q], wide[4][(size_t)(lanes * q + l)]) << k.name << " zeros " << zeros << " q " << q;
                }
            }
        }
    });
}

namespace
{
uint64_t hashBits(const std::vector<float>& x, uint64_t h)
{
    for (float v : x)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

// A synth track phrase that meets every case of the partial loops: up to eight voices of one
// pad at once and five, low notes with hundreds of partials several to a bin and high ones with
// a few, each voice's stretch of its own (velocity modulates it), a negative stretch that cuts
// the partial count, waveforms whose spacings jump (Octaves, DrawBar, MajorChord), glide and
// unison. Returns the hash of both channels.
uint64_t renderSynthPhrase()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s, 3);
    constexpr int kSynthTrack = 270, kOscillator = 271, kStretch = 272, kUnison = 273, kGlideTime = 277;
    s->params[kSynthTrack].setVal(2);
    s->params[20 * 2 + 17].setVal(8); // polyphony
    s->params[kGlideTime].setVal(40);
    s->params[kUnison].setVal(12);
    int stretchTarget = -1;
    for (size_t t = 0; t < s->mods.targets.size(); ++t)
        if (s->mods.targets[t] == kStretch)
            stretchTarget = (int)t;
    EXPECT_GE(stretchTarget, 0);
    Param* slot = &s->params[(size_t)s->cats[EngineCats::kModSlots][0]];
    slot[Modulators::kSource].setVal((float)Modulators::kConstant);
    slot[Modulators::kScaler].setVal(1); // velocity: every voice its own stretch
    slot[Modulators::kAmount].setVal(0.3f);
    slot[Modulators::kTarget].setVal((float)stretchTarget);
    s->init(48000.f, 2);
    harness::Harness h(*s, 2);
    std::vector<harness::NoteEvent> ev;
    for (int v = 0; v < 8; ++v)
        ev.push_back({v * 300, 28 + 7 * v, 0.35f + 0.08f * (float)v});
    h.render(6000, 256, ev);
    const struct
    {
        int osc;
        float stretch;
    } phases[] = {{4, 0.f}, {8, 20.f}, {10, -60.f}, {0, 35.f}, {1, -95.f}};
    for (const auto& p : phases)
    {
        s->params[kOscillator].setVal((float)p.osc);
        s->params[kStretch].setVal(p.stretch);
        h.render(2500, 200);
    }
    std::vector<harness::NoteEvent> off;
    for (int v = 0; v < 3; ++v)
        off.push_back({(int)h.time + 64 * v, 28 + 7 * v, 0.f});
    off.push_back({(int)h.time + 500, 40, 0.7f});
    h.render(5000, 256, off);
    EXPECT_GT(harness::energy(h.out[0]), 0.0);
    return hashBits(h.out[1], hashBits(h.out[0], 1469598103934665603ull));
}
} // namespace

// The synth track's partials on every path give the bits they gave before their loops ran in
// lanes (the phrase's hash as recorded then).
TEST(VoiceKernels, SynthTrackPhraseRendersAsRecorded)
{
    harness::forEachVectorPath([&](const char* path) {
        EXPECT_EQ(renderSynthPhrase(), 0xa22d457ee12408d3ull) << path;
    });
}

namespace
{
// The tonal loop of one voice, one partial after the other.
int plainTonalLoop(const voice::TonalArgs& a, int l, float* env, float* freqs)
{
    const float* B = a.bandHz;
    const float* M = a.M[l];
    float Fe = 0, Fp = 0;
    int q = -1;
    float top = B[4], lo = B[3], inv = a.invStep[3], m0 = M[-1], m1 = M[0];
    int n = 0;
    for (; n < a.limit[l]; ++n)
    {
        const float mult = ((float)n * a.kS[l] + 1) * a.steps[n];
        Fe += mult * a.fE[l];
        Fp += mult * a.f1[l];
        if (Fp > a.fMax || Fe > a.fMax)
            break;
        if (!(Fe <= top))
        {
            while (q < 79 && !(Fe <= B[q + 5]))
                ++q;
            top = q < 79 ? B[q + 5] : std::numeric_limits<float>::infinity();
            lo = B[q + 4];
            inv = a.invStep[q + 4];
            m0 = M[q];
            m1 = M[q + 1];
        }
        const float t = (Fe - lo) * inv;
        env[n] = (1 - t) * m0 + t * m1;
        freqs[n] = Fp;
    }
    return n;
}
} // namespace

// Voices side by side in the tonal loop's lanes each get the bits and the partial count of their
// own loop: full and part-filled groups, several bands per partial and several partials per
// band, the last band, the limit, the frequency ceiling, a NaN frequency and a voice without
// partials.
TEST(VoiceKernels, TonalLanesFollowThePlainLoop)
{
    ensureSynthTables();
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> steps(512);
    for (float& s : steps)
        s = u(rng) < 0.1f ? 0.f : 0.2f + 3.f * u(rng);
    std::vector<std::vector<float>> levels(8, std::vector<float>(82));
    for (auto& m : levels)
        for (float& x : m)
            x = u(rng) * 2.f - 0.5f;
    harness::forEachVectorPath([&](const char* path) {
        const voice::Kernels& k = voice::kernels();
        for (int voices = 1; voices <= k.tonalLanes; ++voices)
        {
            std::vector<float> env(8 * 512, -7.f), freqs(8 * 512, -7.f);
            int count[voice::kMaxTonalLanes] = {};
            voice::TonalArgs a{steps.data(), kBandHzPad, kInvStepHzPad, kBandHzPad[84], voices, {}, {}, {}, {}, {},
                               env.data(), freqs.data(), count};
            for (int i = 0; i < voices; ++i)
            {
                a.M[i] = levels[(size_t)i].data() + 1;
                a.f1[i] = 8.f + 90.f * u(rng) * (float)(i + 1);
                a.fE[i] = i == 2 ? std::numeric_limits<float>::quiet_NaN() : a.f1[i] * (0.5f + 1.5f * u(rng));
                a.kS[i] = i == 4 ? -0.09f : 0.02f * u(rng) - 0.005f;
                a.limit[i] = i == 4 ? (int)(-1 / a.kS[i]) : i == 5 ? -3 : 512;
            }
            k.tonal(a);
            for (int i = 0; i < voices; ++i)
            {
                std::vector<float> e(512), f(512);
                const int n = plainTonalLoop(a, i, e.data(), f.data());
                ASSERT_EQ(count[i], n) << path << " voice " << i << " of " << voices;
                for (int p = 0; p < n; ++p)
                {
                    ASSERT_EQ(std::bit_cast<uint32_t>(env[(size_t)(p * k.tonalLanes + i)]), std::bit_cast<uint32_t>(e[(size_t)p]))
                        << path << " voice " << i << " partial " << p;
                    ASSERT_EQ(std::bit_cast<uint32_t>(freqs[(size_t)(p * k.tonalLanes + i)]), std::bit_cast<uint32_t>(f[(size_t)p]))
                        << path << " voice " << i << " partial " << p;
                }
            }
        }
    });
}

// The noise path keeps each block's older band frames and state in its lanes from one tick to
// the next while the block holds the same voices. Voices starting, ending and restarting on
// every pad, more than one block of them and then fewer, and a reset in between: the bits are
// those of a render that moves everything in at every tick (the path changes at every tick
// there, and with it the block width, so nothing is kept).
TEST(VoiceKernels, KeptLanesGiveTheBitsOfLanesMovedInAtEveryTick)
{
    if (!vectorPathAvailable(VectorPath::kAvx2))
        GTEST_SKIP() << "needs both vector paths";
    std::vector<harness::NoteEvent> ev;
    for (int i = 0; i < 48; ++i)
    {
        const int pad = (i * 5) % 8, start = 200 + i * 450 + (i % 3) * 37;
        ev.push_back({start, 36 + pad, 0.3f + 0.014f * (float)i});
        ev.push_back({start + 900 + (i % 7) * 300, 36 + pad, 0.f});
    }
    for (int pad = 0; pad < 8; ++pad) // more voices than a block holds, all at once
        for (int k = 0; k < 3; ++k)
            ev.push_back({12000 + 64 * k + pad, 36 + pad, 0.8f});
    constexpr int kLength = 30000, kResetAt = 20032;
    std::vector<std::vector<float>> out[2];
    for (int alternate = 0; alternate < 2; ++alternate)
    {
        harness::reseedGenerators();
        auto s = std::make_unique<BandSynth>();
        harness::giveSounds(*s);
        for (int pad = 0; pad < 8; ++pad)
        {
            s->params[(size_t)(20 * pad + 17)].setVal(4); // polyphony
            s->params[(size_t)(20 * pad + 18)].setVal(0.05f); // release
        }
        s->init(44100, 2);
        harness::Harness h(*s, 2);
        for (int t = 0; t < kLength; t += 64)
        {
            forceVectorPath(alternate && (t / 64) % 2 ? VectorPath::kSse2 : VectorPath::kAvx2);
            if (t == kResetAt)
                s->reset(3);
            std::vector<harness::NoteEvent> now;
            for (const harness::NoteEvent& e : ev)
                if (e.time >= t && e.time < t + 64)
                    now.push_back(e);
            h.render(64, 64, now);
        }
        clearForcedVectorPath();
        out[alternate] = {h.out[0], h.out[1]};
        EXPECT_GT(harness::energy(out[alternate][0]), 0.0);
    }
    EXPECT_TRUE(out[0] == out[1]);
}
