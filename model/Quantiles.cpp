#include "model/Quantiles.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "model/QuantState.h"

float histogramToQuantiles(const float* hist, int n, float* q, int nq, float step) {
    if (nq < 1)
        return step;
    if (step == 0.f) {
        float total = 0.f;
        for (int j = 0; j < n; ++j)
            total += hist[j];
        step = total / float(nq - 1);
    }
    q[nq - 1] = float(n);
    if (nq < 2)
        return step;
    if (n < 1) {
        // No bins: every position collapses onto the (empty) start.
        for (int i = 0; i < nq - 1; ++i)
            q[i] = 0.f;
        return step;
    }
    auto h = [&](int j) { return hist[std::clamp(j, 0, n - 1)]; };
    // Value at the boundary between bins j and j+1.
    auto boundary = [&](int j) {
        const float a = 2.f * std::min(h(j), h(j + 1));
        const float b = 0.6f * (h(j) + h(j + 1)) - 0.1f * (h(j - 1) + h(j + 2));
        return std::min(a, b);
    };
    auto leftValue = [&](int j) { return j == 0 ? h(0) : boundary(j - 1); };

    int j = -1;
    float cumStart = 0.f;
    float cumEnd = 0.f;
    for (int i = 0; i <= nq - 2; ++i) {
        const float t = float(i) * step;
        while (t >= cumEnd && j < n - 1) {
            ++j;
            cumStart = cumEnd;
            cumEnd += hist[j];
        }
        const float r = t - cumStart;
        const float yL = leftValue(j);
        const float d = j == 0 ? 0.f : hist[j] - yL;
        const float yR = leftValue(j + 1);
        const float a = (yR - yL - 2.f * d) / (yL + d + 1e-30f);
        q[i] = float(j) + 2.f * r / (std::sqrt(yL * yL + r * (4.f * d + a * ((a + 4.f) * r - 2.f * yL))) + yL - a * r + 1e-30f);
    }
    if (nq > 2) {
        // Sharpening; both neighbours are taken from before the pass.
        float prevOld = q[0];
        for (int i = 1; i <= nq - 2; ++i) {
            const float cur = q[i];
            const float w = q[i + 1] - prevOld;
            const float t = (cur - prevOld) / w;
            q[i] = cur + w * -0.04f * (20.78f * t) * (t - 0.5f) * (t - 1.f);
            prevOld = cur;
        }
    }
    return step;
}

namespace {

constexpr int kDirectMax = 128;     // longer quantile lists take the streaming state
constexpr int kHistogramMax = 255;  // and so do longer histograms

// The histogram as QuantState::getCDF streams it, with every segment's parameters computed up
// front: they depend only on the widths of the segment and its neighbours, so they are computed
// four segments at a time, with the same operations in the same order as the streaming state
// (the results are bit for bit the same). The running sums and the queries follow the stream.
void directHistogram(const float* q, int n, float* out, int nbins, float scale, float x0, float binWidth) {
    // Index k + 1 holds segment k, k = -1 (the lead-in before the first position) .. n - 1; g
    // continues to n, the width the last segment sees as its next one.
    alignas(16) float g[kDirectMax + 6], d[kDirectMax + 5], ds[kDirectMax + 5], shape[kDirectMax + 5],
        curve[kDirectMax + 5];
    const float m = 0.f;
    const float h = (q[1] - q[0]) * (1.f - m) + (q[1] - q[0]) * m;
    g[0] = h;
    g[1] = h;
    for (int k = 1; k <= n; ++k) {
        const int j = k < n - 2 ? k : n - 2;
        const float w = q[j + 1] - q[j];
        g[k + 1] = w > 1e-9f ? w : 1e-9f;
    }
    for (int k = n + 2; k < n + 6; ++k)
        g[k] = 1.f; // padding read by the last vector only
    d[0] = 1.f / h;
    ds[0] = 0.f;
    shape[0] = 0.f;
    curve[0] = 0.f;

    // Density at each segment's end knot.
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.f), two = _mm_set1_ps(2.f), fifth = _mm_set1_ps(0.2f);
    for (int k = 1; k <= n; k += 4) {
        const __m128 gap = _mm_loadu_ps(g + k), next = _mm_loadu_ps(g + k + 1);
        const __m128 num = _mm_add_ps(_mm_mul_ps(gap, gap), _mm_mul_ps(next, next));
        _mm_storeu_ps(d + k, _mm_div_ps(num, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(gap, next), gap), next)));
    }
    // Shape and curve of each segment, from its widths and the densities at its two knots.
    for (int k = 1; k <= n; k += 4) {
        const __m128 prev = _mm_loadu_ps(g + k - 1), gap = _mm_loadu_ps(g + k), next = _mm_loadu_ps(g + k + 1);
        const __m128 s = _mm_mul_ps(_mm_add_ps(_mm_div_ps(half, next), _mm_div_ps(half, prev)), gap);
        const __m128 sh = _mm_mul_ps(fifth, _mm_sub_ps(_mm_mul_ps(s, s), one));
        const __m128 dStart = _mm_loadu_ps(d + k - 1);
        const __m128 c = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(d + k), _mm_mul_ps(_mm_add_ps(sh, one), dStart)),
                                    _mm_mul_ps(_mm_add_ps(sh, two), gap));
        _mm_storeu_ps(shape + k, sh);
        _mm_storeu_ps(curve + k, c);
        _mm_storeu_ps(ds + k, dStart);
    }
    // Running sums along the segments; then each segment's six values side by side, for the
    // queries to pick up in one go: start, width, curve, start density, shape, CDF at the start.
    alignas(16) float par[kDirectMax + 1][8];
    float start = -h, cdf = 0.f;
    for (int k = 0;; ++k) {
        par[k][0] = start;
        par[k][1] = g[k];
        par[k][2] = curve[k];
        par[k][3] = ds[k];
        par[k][4] = shape[k];
        par[k][5] = cdf;
        par[k][6] = start + g[k]; // the segment's end, as the streaming state compares it
        par[k][7] = 0.f;
        if (k == n)
            break;
        cdf = cdf + (curve[k] * g[k] + ds[k]) * g[k];
        start = start + g[k];
    }

    // Query positions and their segments (the scan moves only forward, as the stream does).
    alignas(16) float xs[kHistogramMax + 8];
    alignas(16) int segs[kHistogramMax + 8];
    int seg = 0;
    for (int i = -1; i < nbins; ++i) {
        const float x = i < 0 ? x0 : x0 + float(i + 1) * binWidth;
        if (!(x < q[0]))
            while (seg < n && x >= par[seg][6])
                ++seg;
        xs[i + 1] = x;
        segs[i + 1] = seg;
    }
    const int nq = nbins + 1;
    for (int i = nq; i < nq + 4; ++i) {
        xs[i] = q[0];
        segs[i] = 0;
    }
    alignas(16) float val[kHistogramMax + 8];
    const __m128 first = _mm_set1_ps(q[0]);
    for (int i = 0; i < nq; i += 4) {
        __m128 a0 = _mm_load_ps(par[segs[i]]), a1 = _mm_load_ps(par[segs[i + 1]]);
        __m128 a2 = _mm_load_ps(par[segs[i + 2]]), a3 = _mm_load_ps(par[segs[i + 3]]);
        __m128 b0 = _mm_load_ps(par[segs[i]] + 4), b1 = _mm_load_ps(par[segs[i + 1]] + 4);
        __m128 b2 = _mm_load_ps(par[segs[i + 2]] + 4), b3 = _mm_load_ps(par[segs[i + 3]] + 4);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3); // start, width, curve, start density
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3); // shape, CDF at the start, end, 0
        const __m128 x = _mm_load_ps(xs + i);
        const __m128 u = _mm_sub_ps(x, a0);
        const __m128 gg = _mm_mul_ps(a1, a1);
        const __m128 num = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a2, u), a3), u), gg);
        const __m128 den = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(b0, u), _mm_sub_ps(a1, u)), gg);
        const __m128 v = _mm_add_ps(b1, _mm_div_ps(num, den));
        // Below the first position the CDF is 0.
        _mm_store_ps(val + i, _mm_andnot_ps(_mm_cmplt_ps(x, first), v));
    }
    for (int i = 0; i < nbins; ++i)
        out[i] = scale * (val[i + 1] - val[i]);
}

} // namespace

float quantilesToHistogram(const float* q, int nq, float* out, int nbins, float scale, float x0,
                           float binWidth, float /*reserved*/) {
    if (nbins < 1)
        return scale;
    if (nq < 2) {
        for (int i = 0; i < nbins; ++i)
            out[i] = 0.f;
        return scale;
    }
    if (nq <= kDirectMax && nbins <= kHistogramMax) {
        directHistogram(q, nq, out, nbins, scale, x0, binWidth);
        return scale;
    }
    QuantState st;
    st.reset(q, q, nq, 0.f);
    float lo = st.getCDF(x0);
    for (int i = 0; i < nbins; ++i) {
        const float hi = st.getCDF(x0 + float(i + 1) * binWidth);
        out[i] = scale * (hi - lo);
        lo = hi;
    }
    return scale;
}

namespace {
// Linear interpolation of q at p, p clamped into the table (a one-entry table is constant).
float interp(const std::vector<float>& q, float p) {
    const int n = int(q.size());
    if (n < 2)
        return n == 1 ? q[0] : 0.f;
    if (!(p > 0.f))
        p = 0.f;
    if (p > float(n - 1))
        p = float(n - 1);
    int i = int(p);
    if (i > n - 2)
        i = n - 2;
    return q[i] + (q[i + 1] - q[i]) * (p - float(i));
}
} // namespace

void getQuantiles2d(const std::vector<std::vector<float>>& A, const std::vector<std::vector<float>>& B,
                    std::vector<std::vector<float>>& Y, std::vector<std::vector<float>>& X) {
    if (A.empty() || B.empty() || Y.empty() || X.empty())
        return;
    const int R = int(A.size());
    const int C = int(A[0].size());
    const int NQ1 = int(Y.size());
    const int NQ2 = int(Y[0].size());
    if (NQ1 < 1 || NQ2 < 1 || int(X.size()) < NQ1)
        return;

    std::vector<std::vector<float>> Q1(static_cast<size_t>(C), std::vector<float>(static_cast<size_t>(NQ1)));
    std::vector<float> column(static_cast<size_t>(R));
    for (int c = 0; c < C; ++c) {
        for (int r = 0; r < R; ++r)
            column[size_t(r)] = c < int(A[size_t(r)].size()) ? A[size_t(r)][size_t(c)] : 0.f;
        histogramToQuantiles(column.data(), R, Q1[size_t(c)].data(), NQ1, 0.f);
    }
    const int RB = int(B.size());
    std::vector<std::vector<float>> Q2(static_cast<size_t>(RB), std::vector<float>(static_cast<size_t>(NQ2)));
    for (int r = 0; r < RB; ++r)
        histogramToQuantiles(B[size_t(r)].data(), int(B[size_t(r)].size()), Q2[size_t(r)].data(), NQ2, 0.f);
    const auto Q1T = C > 0 ? matrixTranspose(Q1) : std::vector<std::vector<float>>(size_t(NQ1));
    const auto Q2T = RB > 0 ? matrixTranspose(Q2) : std::vector<std::vector<float>>(size_t(NQ2));

    for (int k = 0; k < NQ1; ++k) {
        auto& yRow = Y[size_t(k)];
        auto& xRow = X[size_t(k)];
        if (int(yRow.size()) < NQ2 || int(xRow.size()) < NQ2)
            continue;
        for (int l = 0; l < NQ2; ++l) {
            float x = l == 0 ? 0.f : xRow[size_t(l - 1)] + float(C) / (float(NQ2) + 0.5f);
            float y = 0.f;
            float x2 = x;
            for (int it = 0; it < 10; ++it) {
                y = interp(Q1T[size_t(k)], std::clamp(x, 0.f, std::max(float(C) - 1.0001f, 0.f)));
                x2 = interp(Q2T[size_t(l)], std::clamp(y, 0.f, std::max(float(R) - 1.0001f, 0.f)));
                if (std::fabs(x - x2) < 0.001f)
                    break;
                x = x2;
            }
            yRow[size_t(l)] = y;
            xRow[size_t(l)] = x2;
        }
    }
}

std::vector<std::vector<float>> matrixTranspose(const std::vector<std::vector<float>>& M) {
    std::vector<std::vector<float>> out;
    if (M.empty())
        return out;
    const size_t R = M.size();
    const size_t C = M[0].size();
    out.assign(C, std::vector<float>(R, 0.f));
    for (size_t r = 0; r < R; ++r) {
        const size_t n = std::min(C, M[r].size());
        for (size_t c = 0; c < n; ++c)
            out[c][r] = M[r][c];
    }
    return out;
}
