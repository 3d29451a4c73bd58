/*
 * Standalone numeric routines with no shared state: a windowed add into a circular buffer, the
 * guard-bin fold in two layouts, Catmull-Rom interpolation over rising queries, a bounded string
 * copy, a two-pass weighted smoother and a clamp for an 81-value feature vector. Each interpolator
 * carries its segment index from one query to the next, so the queries must not fall.
 */
#include "engine/AddSynthHelper.h"

#include <algorithm>

#include "platform/accelerate/VectorOps.h"

void AddSynthHelper::ringBufAdd(float* ring, int length, int start, const float* source, int n,
                                const float* window)
{
    if (length < 1)
        return;
    // Wraps start into 0..length-1 even when it is negative: start -3 with length 8 gives 5.
    int pos = ((start % length) + length) % length;
    // In contiguous pieces up to the ring's end.
    while (n > 0)
    {
        // Each pass runs to the ring's end or to n and then restarts at 0, so an n larger than
        // length wraps more than once; the window pointer moves on with the source, so window[j]
        // stays paired with source[j].
        const int m = std::min(n, length - pos);
        if (window)
        {
            accel::vma(source, 1, window, 1, ring + pos, 1, ring + pos, 1, (unsigned long)m);
            window += m;
        }
        else
            for (int j = 0; j < m; ++j)
                ring[pos + j] += source[j];
        source += m;
        n -= m;
        pos = 0;
    }
}

void AddSynthHelper::wrapFFT(float* re, float* im)
{
    re[0] *= 2.0f;
    im[0] = 0.0f;
    for (int k = 1; k <= 4; ++k)
    {
        re[k] += re[-k];
        im[k] -= im[-k];
    }
}

void AddSynthHelper::wrapFFTbuffer(float* buffer, int N)
{
    const int half = N / 2;
    buffer[0] *= 2.0f;
    buffer[half] = 0.0f;
    for (int k = 1; k <= 4; ++k)
    {
        buffer[k] += buffer[-k];
        buffer[half + k] -= buffer[half - k];
        buffer[half - k] = 0.0f;
    }
}

void movePointers(float* const* source, float** destination, int offset, int n)
{
    for (int i = 0; i < n; ++i)
        destination[i] = source[i] + offset;
}

void accumulateOctaves(const float* x, int n, float* out)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Each term is a quadratic in x: x = 0 adds 1, x = 1 adds 2, x = -1 adds 0.5; its minimum,
        // at x = -1.5, is 0.4375, so the sum always rises.
        sum += (0.25f * x[i] + 0.75f) * x[i] + 1.0f;
        out[i] = sum;
    }
}

namespace
{
float catmullRom(const float* y, int k, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Reads y[k-1]..y[k+2], so k needs one knot below it and two above; t = 0 returns y[k] and t =
    // 1 returns y[k+1].
    return 0.5f * ((2.0f * t2 - t3 - t) * y[k - 1] + (3.0f * t3 - 5.0f * t2 + 2.0f) * y[k] +
                   (-3.0f * t3 + 4.0f * t2 + t) * y[k + 1] + (t3 - t2) * y[k + 2]);
}

// Segment [x[k], x[k+1]] with the first knot x[k+1] >= q, searched forward from k.
float interpolateAt(const float* x, const float* y, float q, int& k)
{
    while (x[k + 1] < q)
        ++k;
    const float t = (q - x[k]) / (x[k + 1] - x[k]);
    return catmullRom(y, k, t);
}
} // namespace

void sortedInterpolateUnsafe(const float* knotX, const float* knotY, const float* queries, float* out, int n)
{
    int k = 1;
    for (int i = 0; i < n; ++i)
        out[i] = interpolateAt(knotX, knotY, queries[i], k);
}

float sortedInterpolateUnsafe(const float* knotX, const float* knotY, float first, float step, float* out,
                              int n)
{
    int k = 1;
    float q = first;
    for (int i = 0; i < n; ++i)
    {
        // Each query is computed from first and i rather than accumulated, so rounding does not
        // build up over n.
        q = first + (float)i * step;
        out[i] = interpolateAt(knotX, knotY, q, k);
    }
    return first + (float)n * step;
}

int safeStringCopyN(char* destination, const char* source, int n)
{
    if (n <= 0 || !destination || !source)
        return 1;
    for (int i = 0; i < n; ++i)
    {
        destination[i] = source[i];
        if (source[i] == 0)
            return i;
    }
    return n;
}

std::vector<float> weightedSmooth(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min(a.size(), b.size());
    std::vector<float> out(n), acc(n);
    if (n == 0)
        return out;
    out[0] = a[0] * b[0];
    acc[0] = b[0];
    for (size_t i = 1; i < n; ++i)
    {
        // The forward pass scales the running weight and the weighted sum by g = 1/(acc + 1)
        // before adding the new term (all weights 1: acc 1, 1.5, 1.6); the backward pass then
        // blends each value with the already smoothed next one.
        const float g = 1.0f / (acc[i - 1] + 1.0f);
        acc[i] = acc[i - 1] * g + b[i];
        out[i] = a[i] * b[i] + g * out[i - 1];
    }
    out[n - 1] /= acc[n - 1] + 1e-30f;
    for (size_t i = n - 1; i-- > 0;)
        out[i] = (out[i + 1] + out[i]) / (acc[i] + 1.0f);
    return out;
}

void squareInplace(float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * x[i];
}

void regularizeFeats(float* f)
{
    // Values are pushed up to at least 0.1 above their predecessor, starting from 0.1; only if the
    // last then exceeds 79.01 is it pinned to 79 and the others pushed down. All zeros become 0.1,
    // 0.2, ... 8.0.
    f[0] = std::max(f[0], 0.1f);
    for (int i = 1; i < 80; ++i)
        f[i] = std::max(f[i - 1] + 0.1f, f[i]);
    if (f[79] > 79.01f)
    {
        f[79] = 79.0f;
        for (int i = 78; i >= 0; --i)
            f[i] = std::min(f[i + 1] - 0.1f, f[i]);
    }
    f[80] = std::max(f[80], 0.0f);
}
