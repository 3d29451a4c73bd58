// Cost of one band-reader frame: GridSynth::getBandAmps over one blob or a mix of two, with and
// without a velocity model, in the body of the sound and in its tail. The "allocs" counter
// reports heap allocations per call (must be 0: the call runs on the audio thread).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <xmmintrin.h>

#include "model/GridSynth.h"

namespace {
std::atomic<long> s_allocs{0};
}

// The replaced global operator new allocates with malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

GridGram makeBlob(float x, float y) {
    GridGram g;
    g.regularize();
    g.dragDeform(V2(x, y), V2(0.06f, -0.08f), V2(0.25f, 0.25f));
    g.attract(V2(0.3f, 0.2f), V2(0.2f, 0.2f), 0.4f);
    return g;
}

// args: 0 = one blob / 1 = mix of two; 0 = no model / 1 = kick model; 0 = body / 1 = tail
void BM_getBandAmps(benchmark::State& state) {
    const bool mixTwo = state.range(0) != 0;
    const bool model = state.range(1) != 0;
    const bool tail = state.range(2) != 0;
    static const GridGram a = makeBlob(0.3f, 0.2f);
    static const GridGram b = makeBlob(0.7f, 0.4f);
    GridSynth s;
    float out[80];
    auto start = [&] {
        s.setVelocityModel(model ? 0 : -1);
        s.init(&a, mixTwo ? &b : nullptr, 0.4f, 0.6f, 1.f);
        s.mix = mixTwo ? 0.4f : 0.f;
        s.contrast = 0.2f;
        s.bandShift = 1.5f;
        if (tail)
            while (s.gridPos < 97.f)
                s.getBandAmps(1.f, out);
    };
    // The audio thread runs with flush-to-zero and denormals-are-zero.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    start();
    const GridSynth tailStart = s;
    const long allocsBefore = s_allocs.load();
    for (auto _ : state) {
        s.getBandAmps(1.f, out);
        benchmark::DoNotOptimize(out);
        // The body lasts about 405 frames; start a new note before it ends. The engine ends a
        // voice whose tail level falls below 1e-5; go back to the tail's start then (the
        // copy reuses the vectors' storage).
        if (!tail && s.gridPos > 95.f)
            start();
        else if (tail && s.tailLevel < 1e-5f)
            s = tailStart;
    }
    state.counters["allocs"] = benchmark::Counter(double(s_allocs.load() - allocsBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(mixTwo ? "mix of two" : "one blob") + (model ? ", kick model" : ", no model") +
                   (tail ? ", tail" : ", body"));
}

BENCHMARK(BM_getBandAmps)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// A drum-like hit (a falling tone with a noise share, decaying over 60..400 ms) as the analysis
// turns it into a sound: the band positions of such sounds cluster where the energy is, so the
// reader's scans cross several band positions in some bins.
GridGram hitBlob(int p) {
    constexpr float kRate = 44100.f;
    const float decay = 0.06f + 0.05f * float(p);
    const float noise = float(p % 4) / 3.f;
    std::vector<float> pcm(size_t(kRate * 0.8f));
    uint32_t r = 1234u + uint32_t(p);
    float phase = 0.f;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const float t = float(i) / kRate;
        phase += (50.f + 400.f * std::exp(-t * 30.f) + 60.f * float(p)) / kRate;
        r = r * 1664525u + 1013904223u;
        const float n = float(int32_t(r)) * 4.656613e-10f;
        pcm[i] = std::exp(-t / decay) * ((1.f - noise) * std::sin(6.2831853f * phase) + noise * n);
    }
    GridGram g;
    g.adaptFromPcm(pcm, kRate, true, false, 0);
    return g;
}

// The band powers of eight voices' frames side by side (shapeBandAmps: one row of eight lanes on
// the AVX2 path, two of four on SSE2), apart from the readers' steps. Eight notes of eight hits,
// started a few frames apart, over the first 512 frames of their sounds (body and tail), shaped
// in turn. The time is per row of eight frames.
void BM_shapeEightFrames(benchmark::State& state) {
    constexpr int kVoices = 8, kSteps = 512;
    _mm_setcsr(_mm_getcsr() | 0x8040);
    static const std::vector<GridGram> blobs = [] {
        std::vector<GridGram> b;
        for (int p = 0; p < kVoices; ++p)
            b.push_back(hitBlob(p));
        return b;
    }();
    static std::vector<GridSynth::BandFrame> frames = [] {
        std::vector<GridSynth::BandFrame> f(size_t(kVoices * kSteps));
        static GridSynth s[kVoices]; // the frames read their band gains
        for (int v = 0; v < kVoices; ++v) {
            s[v].setVelocityModel(v % 2 ? 0 : -1);
            s[v].init(&blobs[size_t(v)], nullptr, 0.f, 0.8f, 1.f);
            float out[80];
            for (int k = 0; k < 3 * v; ++k)
                s[v].getBandAmps(1.f, out);
        }
        for (int k = 0; k < kSteps; ++k)
            for (int v = 0; v < kVoices; ++v)
                s[v].stepBandAmps(1.f, f[size_t(k * kVoices + v)]);
        return f;
    }();
    alignas(32) float out[kVoices][80];
    float* outs[kVoices];
    for (int v = 0; v < kVoices; ++v)
        outs[v] = out[v];
    int k = 0;
    for (auto _ : state) {
        const GridSynth::BandFrame* f[kVoices];
        for (int v = 0; v < kVoices; ++v)
            f[v] = &frames[size_t(k * kVoices + v)];
        GridSynth::shapeBandAmps(f, outs, kVoices);
        benchmark::DoNotOptimize(out);
        k = (k + 1) % kSteps;
    }
}

BENCHMARK(BM_shapeEightFrames);

} // namespace
