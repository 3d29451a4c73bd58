// Cost of one 256-point real transform, forward and inverse, for the candidate FFTs behind
// FFTObject, with FFTW (single precision, measured plan) as the reference.
#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <kiss_fftr.h>

#include <random>
#include <vector>

#include "foundation/FFTObject.h"
#include "platform/accelerate/RealFFT.h"
#include "platform/accelerate/VectorOps.h"

namespace
{
constexpr int kLog2n = 8;
constexpr int kSize = 1 << kLog2n;

std::vector<float> signal()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    std::vector<float> x(kSize);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Our own transform alone, in place on split data.
void BM_RealFFT_Forward(benchmark::State& state)
{
    RealFFT fft(kLog2n);
    std::vector<float> x = signal(), work(kSize);
    for (auto _ : state)
    {
        // accel::ctoz is redone every iteration because fft.forward overwrites work in place; it
        // splits the 256 interleaved samples into the two 128-float halves of work that forward
        // takes as its two arrays.
        accel::ctoz(x.data(), work.data(), work.data() + kSize / 2, kSize / 2);
        fft.forward(work.data(), work.data() + kSize / 2);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RealFFT_Forward);

void BM_RealFFT_Inverse(benchmark::State& state)
{
    RealFFT fft(kLog2n);
    std::vector<float> x = signal(), work(kSize);
    for (auto _ : state)
    {
        // The transform runs in place on work, so the input is restored before each call;
        // otherwise every run would take the previous run's output as its input.
        std::copy(x.begin(), x.end(), work.begin());
        fft.inverse(work.data(), work.data() + kSize / 2);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RealFFT_Inverse);

// The same with the later stages eight lanes wide, where the processor runs AVX2.
void BM_RealFFT_InverseWide(benchmark::State& state)
{
    // The check runs before the RealFFT is built, so a processor without AVX2 reports the case as
    // skipped and never reaches the wide path.
    if (!__builtin_cpu_supports("avx2"))
    {
        state.SkipWithError("no AVX2");
        return;
    }
    RealFFT fft(kLog2n);
    std::vector<float> x = signal(), work(kSize);
    for (auto _ : state)
    {
        std::copy(x.begin(), x.end(), work.begin());
        fft.inverse(work.data(), work.data() + kSize / 2, true);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RealFFT_InverseWide);

// The whole FFTObject path as the engine uses it (interleaved layout, scaling, copies).
void BM_FFTObject_Forward(benchmark::State& state)
{
    FFTObject fft(kLog2n, FFTObject::kInterleaved);
    std::vector<float> x = signal(), out(kSize);
    for (auto _ : state)
    {
        fft.realft(x.data(), out.data(), -1);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FFTObject_Forward);

void BM_FFTObject_Inverse(benchmark::State& state)
{
    FFTObject fft(kLog2n, FFTObject::kInterleaved);
    std::vector<float> x = signal(), out(kSize);
    for (auto _ : state)
    {
        // The noise goes straight in as the spectrum; the output is not a meaningful signal, only
        // the cost of the call is timed.
        fft.realift(x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FFTObject_Inverse);

void BM_KissFFT_Forward(benchmark::State& state)
{
    // The second argument 0 asks for a forward configuration; with null memory arguments KISS
    // allocates the configuration itself, and kiss_fftr_free releases it after the loop.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    std::vector<float> x = signal();
    // A real transform of 256 samples yields 129 complex bins, DC through Nyquist.
    std::vector<kiss_fft_cpx> out(kSize / 2 + 1);
    for (auto _ : state)
    {
        kiss_fftr(cfg, x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(BM_KissFFT_Forward);

void BM_KissFFT_Inverse(benchmark::State& state)
{
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kSize, 1, nullptr, nullptr);
    std::vector<float> x = signal(), out(kSize);
    std::vector<kiss_fft_cpx> spec(kSize / 2 + 1);
    // This builds a half spectrum from the noise: bin k takes {x[k], x[256-k]}, e.g. bin 1 is
    // {x[1], x[255]}. DC and Nyquist (bin 128) get a zero imaginary part, as a real signal's
    // spectrum has there.
    for (int k = 0; k <= kSize / 2; ++k)
        spec[(size_t)k] = {x[(size_t)k], k == 0 || k == kSize / 2 ? 0.f : x[(size_t)(kSize - k)]};
    for (auto _ : state)
    {
        kiss_fftri(cfg, spec.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(BM_KissFFT_Inverse);

void BM_FFTW_Forward(benchmark::State& state)
{
    float* in = fftwf_alloc_real(kSize);
    fftwf_complex* out = fftwf_alloc_complex(kSize / 2 + 1);
    // Planning with FFTW_MEASURE runs trial transforms that may overwrite in and out, so the input
    // is copied in only after the plan exists.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kSize, in, out, FFTW_MEASURE);
    std::vector<float> x = signal();
    std::copy(x.begin(), x.end(), in);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_FFTW_Forward);

void BM_FFTW_Inverse(benchmark::State& state)
{
    fftwf_complex* in = fftwf_alloc_complex(kSize / 2 + 1);
    float* out = fftwf_alloc_real(kSize);
    fftwf_complex* keep = fftwf_alloc_complex(kSize / 2 + 1);
    // c2r destroys its input, so every run starts from a fresh copy (as in-place use would).
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(kSize, in, out, FFTW_MEASURE);
    std::vector<float> x = signal();
    for (int k = 0; k <= kSize / 2; ++k)
    {
        keep[k][0] = x[(size_t)k];
        keep[k][1] = k == 0 || k == kSize / 2 ? 0.f : x[(size_t)(kSize - k)];
    }
    for (auto _ : state)
    {
        // Copies all 129 bins as 258 floats into the plan's input before each run.
        std::copy(&keep[0][0], &keep[0][0] + 2 * (kSize / 2 + 1), &in[0][0]);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(keep);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_FFTW_Inverse);
} // namespace
