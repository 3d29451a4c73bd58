// Cost of every effect of both lists per stereo sample (counter perSample) with 64-sample calls:
//   <name>/signal/<rate>     noise input, flush-to-zero and denormals-are-zero set as the engine's
//                            audio thread does; the steady working cost;
//   <name>/signalNoFtz/44100 the same without flush-to-zero (shows denormal slow paths);
//   <name>/tail/<rate>       silent input after a burst (re-excited every 2 s), flush-to-zero set;
// plus the bytes an instance allocates in clone, setParamPtr and init ("initBytes").
// Effects join automatically when they join the lists.

#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include <benchmark/benchmark.h>

#include "effects/FxLists.h"
#include "effects/Rand.h"

namespace {

// Bytes the process holds from malloc (small blocks and mapped ones).
size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

} // namespace

namespace {

constexpr int kBlock = 64;

struct Bench
{
    Param params[2];
    std::unique_ptr<FxBase> fx;
    size_t initBytes = 0;

    Bench(const FxBase& proto, float sr)
    {
        const size_t before = heapInUse();
        fx.reset(proto.clone());
        fx->setParamPtr(params);
        fx->init(sr);
        initBytes = heapInUse() - before;
    }
};

// Seconds per stereo sample (shown with its SI prefix, e.g. "12.3n" is 12.3 ns).
benchmark::Counter perSample(const benchmark::State& state)
{
    return benchmark::Counter((double)state.iterations() * kBlock,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& x : v)
        x = d(gen);
    return v;
}

// Sets flush-to-zero and denormals-are-zero for its lifetime.
struct FlushToZero
{
    unsigned saved = _mm_getcsr();
    explicit FlushToZero(bool on) { _mm_setcsr(on ? (saved | 0x8040) : (saved & ~0x8040u)); }
    ~FlushToZero() { _mm_setcsr(saved); }
};

void signalBench(benchmark::State& state, const FxBase* proto, float sr, bool ftz)
{
    const FlushToZero mode(ftz);
    Rand::reseed();
    Bench b(*proto, sr);
    const size_t len = 1 << 16;
    const std::vector<float> inL = noise(len, 1), inR = noise(len, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        const float* in[2] = {inL.data() + pos, inR.data() + pos};
        float* out[2] = {outL.data(), outR.data()};
        b.fx->process(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        pos = (pos + kBlock) % len;
    }
    state.counters["perSample"] = perSample(state);
    state.counters["initBytes"] = (double)b.initBytes;
}

void tailBench(benchmark::State& state, const FxBase* proto, float sr)
{
    const FlushToZero mode(true);
    Rand::reseed();
    Bench b(*proto, sr);
    const std::vector<float> burstL = noise(kBlock, 3), burstR = noise(kBlock, 4);
    std::vector<float> zeros(kBlock, 0.0f), outL(kBlock), outR(kBlock);
    const long excite = (long)(2.0f * sr) / kBlock;
    long call = 0;
    for (auto _ : state)
    {
        const bool burst = call++ % excite == 0;
        const float* in[2] = {burst ? burstL.data() : zeros.data(), burst ? burstR.data() : zeros.data()};
        float* out[2] = {outL.data(), outR.data()};
        b.fx->process(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    state.counters["perSample"] = perSample(state);
}

std::string label(const FxBase* fx)
{
    std::string s;
    for (const char* c = fx->getName(); *c; ++c)
        s += *c == ' ' ? '_' : *c;
    return s;
}

bool registerAll()
{
    setupFx();
    for (const auto* list : {&getSendFxMakers(), &getPostFxMakers()})
        for (const FxBase* fx : *list)
            for (float sr : {44100.0f, 96000.0f})
            {
                const std::string rate = std::to_string((int)sr);
                benchmark::RegisterBenchmark((label(fx) + "/signal/" + rate).c_str(), signalBench, fx, sr, true);
                if (sr == 44100.0f)
                    benchmark::RegisterBenchmark((label(fx) + "/signalNoFtz/" + rate).c_str(), signalBench, fx, sr, false);
                benchmark::RegisterBenchmark((label(fx) + "/tail/" + rate).c_str(), tailBench, fx, sr);
            }
    return true;
}

const bool s_registered = registerAll();

} // namespace
