// SpectrumLanes' loops over the lane type V (F4 or F8), for SpectrumLanes*.cpp.
// No include guard: every inclusion makes its own copy.

void writeLanes(const Args& a)
{
    constexpr int kLanes = 8;
    constexpr int W = V::kWidth;
    // Locals: the stores into the lanes would otherwise reload every field of a.
    const float* const sums = a.sums;
    float* const re = a.re;
    float* const im = a.im;
    const int half = a.half, numBands = a.numBands, firstBin = a.firstBin;
    // Cleared as AddSynth clears its spectrum.
    for (int q = 0; q < kLanes * half; q += W)
    {
        lanes::store(re + q, V(0.f));
        lanes::store(im + q, V(0.f));
    }
    auto add = [](float* at, V x) { lanes::store(at, lanes::load<V>(at) + x); };
    // Bands in band order, dropping bins past half - 2 as AddSynth's pair writer does.
    for (int b = 0; b < numBands; ++b)
    {
        const int k = a.bandBin[b];
        if ((unsigned)k > (unsigned)(half - 2))
            continue;
        const V wLo(a.weightLo[b]), wHi(a.weightHi[b]);
        for (int h = 0; h < kLanes; h += W)
        {
            const V x = lanes::load<V>(sums + 16 * b + h), y = lanes::load<V>(sums + 16 * b + 8 + h);
            add(re + kLanes * k + h, x * wLo);
            add(im + kLanes * k + h, y * wLo);
            add(re + kLanes * (k + 1) + h, x * wHi);
            add(im + kLanes * (k + 1) + h, y * wHi);
        }
    }
    // Then the bins.
    const int to = a.numBins < half - firstBin ? a.numBins : half - firstBin;
    for (int i = firstBin < 0 ? -firstBin : 0; i < to; ++i)
    {
        const float* x = sums + 16 * (numBands + i);
        float* r = re + kLanes * (firstBin + i);
        float* m = im + kLanes * (firstBin + i);
        for (int h = 0; h < kLanes; h += W)
        {
            add(r + h, lanes::load<V>(x + h));
            add(m + h, lanes::load<V>(x + 8 + h));
        }
    }
}
