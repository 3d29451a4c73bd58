/*
 * Converts between histograms and quantile positions, and builds two-dimensional quantile pairs.
 * histogramToQuantiles walks the cumulative bin sum and solves a quadratic within each bin, then
 * sharpens the positions. quantilesToHistogram does the reverse with a lane kernel or a QuantState
 * pass. getQuantiles2d takes quantiles along both axes and pairs them by fixed-point iteration.
 */
#include "model/Quantiles.h"

#include <algorithm>
#include <cmath>

#include "model/QuantState.h"
#include "model/ReaderKernels.h"

float histogramToQuantiles(const float* hist, int n, float* q, int nq, float step) {
    if (nq < 1)
        return step;
    if (step == 0.f) {
        float total = 0.f;
        for (int j = 0; j < n; ++j)
            total += hist[j];
        // A step of 0 asks for equal steps spanning the total, so that quantile nq - 1 lands on
        // the end.
        step = total / float(nq - 1);
    }
    // The last quantile is always the histogram's end, n.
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
        // The boundary value is at most twice the smaller neighbour, and also capped by a
        // four-point estimate. For a flat histogram of 1s, both terms give 1 and 2, so the value
        // is 1.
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
        // Advances to the bin whose cumulative range contains t. The last bin absorbs any t beyond
        // the total.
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
        // Solves a quadratic within the bin for the offset that accumulates r. For a flat
        // histogram, yL is 1 and d and a are 0, so q is j + 2r/2 = j + r.
        q[i] = float(j) + 2.f * r / (std::sqrt(yL * yL + r * (4.f * d + a * ((a + 4.f) * r - 2.f * yL))) + yL - a * r + 1e-30f);
    }
    if (nq > 2) {
        // Sharpening; both neighbours are taken from before the pass.
        float prevOld = q[0];
        for (int i = 1; i <= nq - 2; ++i) {
            const float cur = q[i];
            const float w = q[i + 1] - prevOld;
            const float t = (cur - prevOld) / w;
            // The cubic adjustment is zero at t = 0, 0.5 and 1, so evenly spaced neighbours are
            // left unchanged.
            q[i] = cur + w * -0.04f * (20.78f * t) * (t - 0.5f) * (t - 1.f);
            prevOld = cur;
        }
    }
    return step;
}

float quantilesToHistogram(const float* q, int nq, float* out, int nbins, float scale, float x0,
                           float binWidth, float /*reserved*/) {
    if (nbins < 1)
        return scale;
    if (nq < 2) {
        for (int i = 0; i < nbins; ++i)
            out[i] = 0.f;
        return scale;
    }
    // Small inputs go to the lane kernel; larger ones fall back to the streaming CDF below.
    if (nq <= reader::kDirectMax && nbins <= reader::kHistogramMax) {
        reader::kernels().histogram(q, nq, out, nbins, scale, x0, binWidth);
        return scale;
    }
    QuantState st;
    // A fresh pass over q on its own, since the same line is passed as both lines.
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
        // Quantiles of each column of A across its R rows. Rows shorter than column c count as 0.
        histogramToQuantiles(column.data(), R, Q1[size_t(c)].data(), NQ1, 0.f);
    }
    const int RB = int(B.size());
    std::vector<std::vector<float>> Q2(static_cast<size_t>(RB), std::vector<float>(static_cast<size_t>(NQ2)));
    // Quantiles of each row of B along its own length.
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
            // Each search starts from the previous column's result, one spacing of C / (NQ2 + 0.5)
            // further on.
            float x = l == 0 ? 0.f : xRow[size_t(l - 1)] + float(C) / (float(NQ2) + 0.5f);
            float y = 0.f;
            float x2 = x;
            // Alternates the two quantile curves until x changes by less than 0.001, or for at
            // most 10 rounds. The last pair found is stored either way.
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
    // The result's shape follows the first row. Shorter rows leave zeros, and longer rows are cut
    // to C.
    out.assign(C, std::vector<float>(R, 0.f));
    for (size_t r = 0; r < R; ++r) {
        const size_t n = std::min(C, M[r].size());
        for (size_t c = 0; c < n; ++c)
            out[c][r] = M[r][c];
    }
    return out;
}
