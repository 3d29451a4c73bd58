// Lanes between separate arrays and the interleaved layout (element q of array i at
// stride q + i, count a multiple of four, at most stride), and back. Included inside a vector
// width's namespace, with V naming its lane type and compiled for its instruction set; plain
// moves, so every width gives the same bits.
// No include guard: every inclusion makes its own copy.

// Groups of V::kWidth arrays in blocks of V::kWidth elements, then of four, then one by one.
inline void interleave(const float* const* src, int count, int n, int stride, float* out)
{
    constexpr int w = V::kWidth;
    int g = 0;
    for (; g + w <= count; g += w)
    {
        int q = 0;
        for (; q + w <= n; q += w)
            lanes::interleaveBlock(V(), src + g, q, stride, out + g);
        for (int h = 0; h < w; h += 4)
        {
            int e = q;
            for (; e + 4 <= n; e += 4)
                lanes::interleaveBlock(lanes::F4(), src + g + h, e, stride, out + g + h);
            for (; e < n; ++e)
                for (int i = 0; i < 4; ++i)
                    out[stride * e + g + h + i] = src[g + h + i][e];
        }
    }
    for (; g < count; g += 4)
    {
        int e = 0;
        for (; e + 4 <= n; e += 4)
            lanes::interleaveBlock(lanes::F4(), src + g, e, stride, out + g);
        for (; e < n; ++e)
            for (int i = 0; i < 4; ++i)
                out[stride * e + g + i] = src[g + i][e];
    }
}

inline void deinterleave(const float* in, int count, int n, int stride, float* const* dst)
{
    constexpr int w = V::kWidth;
    int g = 0;
    for (; g + w <= count; g += w)
    {
        int q = 0;
        for (; q + w <= n; q += w)
            lanes::deinterleaveBlock(V(), in + g, q, stride, dst + g);
        for (int h = 0; h < w; h += 4)
        {
            int e = q;
            for (; e + 4 <= n; e += 4)
                lanes::deinterleaveBlock(lanes::F4(), in + g + h, e, stride, dst + g + h);
            for (; e < n; ++e)
                for (int i = 0; i < 4; ++i)
                    dst[g + h + i][e] = in[stride * e + g + h + i];
        }
    }
    for (; g < count; g += 4)
    {
        int e = 0;
        for (; e + 4 <= n; e += 4)
            lanes::deinterleaveBlock(lanes::F4(), in + g, e, stride, dst + g);
        for (; e < n; ++e)
            for (int i = 0; i < 4; ++i)
                dst[g + i][e] = in[stride * e + g + i];
    }
}
