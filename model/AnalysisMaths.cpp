/*
 * Single-precision helpers over row-major float matrices and vectors: two-sided weighted
 * smoothing, a smooth element-wise factorisation built on it, suppression of a spectral floor, a
 * weighted piecewise-linear fit, and clamped or unclamped lookups. matrixSmoothFactorize calls
 * matrixWeightedSmoother in alternation along both axes, and uses the axis sums and scale to
 * normalise the factors and later undo its rescaling of M. The clamped lookups share truncIndex,
 * which picks the segment and saturates rather than overflowing. No function keeps state between
 * calls.
 */
#include "model/AnalysisMaths.h"

#include <algorithm>
#include <cmath>

namespace {

using Matrix = std::vector<std::vector<float>>;

// Integer part of x for an index, saturating instead of overflowing on huge or invalid values.
int truncIndex(float x, int lo, int hi)
{
    // The negated test also sends not-a-number to lo, since every comparison with it is false.
    // Example: truncIndex(3.7, 0, 5) gives 3; truncIndex(9.0, 0, 5) gives 5.
    if (!(x > float(lo)))
        return lo;
    if (x >= float(hi))
        return hi;
    return std::max(lo, std::min(hi, int(x)));
}

// One-pole smoothing forward, then backward over the forward result; the last entry keeps
// its forward value.
void smoothTwoWays(const std::vector<float>& p, std::vector<float>& y, float a)
{
    const size_t n = p.size();
    y.resize(n);
    if (n == 0)
        return;
    y[0] = p[0];
    // Each forward value moves a fraction a of the way towards the input. Example a = 0.5, p = {0,
    // 2}: forward y = {0, 1}, then backward y[0] = 1 + (0 - 1) * 0.5 = 0.5.
    for (size_t t = 1; t < n; ++t)
        y[t] = y[t - 1] + (p[t] - y[t - 1]) * a;
    // The post-decrement starts at n - 2 and stops after 0, so the unsigned counter never wraps; n
    // = 1 skips this pass.
    for (size_t t = n - 1; t-- > 0;)
        y[t] = y[t + 1] + (y[t] - y[t + 1]) * a;
}

} // namespace

void matrixWeightedSmoother(const Matrix& X, const Matrix& W, Matrix& out, int axis)
{
    const int R = int(X.size());
    if (R < 1)
        return;
    const int C = int(X[0].size());
    // K accumulates the weight carried forward, so it starts as a copy and W is left untouched.
    Matrix K = W;
    if (axis == 0) {
        if (C < 1)
            return;
        // Row 0 starts the recursion; out must already have R rows of C entries.
        out[0] = X[0];
        if (R >= 2) {
            for (int t = 1; t < R; ++t) {
                for (int j = 0; j < C; ++j) {
                    // The running sum and weight from earlier rows are discounted by 1 / (K + 1)
                    // before the current row is added. Example with weights 1, 1 and values 2, 4
                    // (so X = 2, 4): out1 = 2 * 0.5 + 4 = 5 and K1 = 1 + 0.5 = 1.5.
                    const float c = 1.f / (K[t - 1][j] + 1.f);
                    out[t][j] = out[t - 1][j] * c + X[t][j];
                    K[t][j] = K[t][j] + c * K[t - 1][j];
                }
            }
        }
        // The last row becomes a weighted mean; the tiny constant keeps a zero weight from
        // dividing by zero. In the example out1 = 5 / 1.5 = 3.33.
        for (int j = 0; j < C; ++j)
            out[R - 1][j] = out[R - 1][j] / (K[R - 1][j] + 1e-30f);
        if (R >= 2) {
            // The backward pass blends each row with the finished row after it; in the example
            // out0 = (2 + 3.33) / 2 = 2.67.
            for (int t = R - 2; t >= 0; --t)
                for (int j = 0; j < C; ++j)
                    out[t][j] = (out[t][j] + out[t + 1][j]) / (K[t][j] + 1.f);
        }
    } else {
        if (C < 1)
            return;
        // Axis 1 runs the same recursion independently along each row, across its columns.
        for (int r = 0; r < R; ++r) {
            const std::vector<float>& x = X[r];
            std::vector<float>& k = K[r];
            std::vector<float>& o = out[r];
            o[0] = x[0];
            if (C >= 2) {
                for (int t = 1; t < C; ++t) {
                    const float c = 1.f / (k[t - 1] + 1.f);
                    o[t] = o[t - 1] * c + x[t];
                    k[t] = k[t] + c * k[t - 1];
                }
            }
            o[C - 1] = o[C - 1] / (k[C - 1] + 1e-30f);
            if (C >= 2) {
                for (int t = C - 2; t >= 0; --t)
                    o[t] = (o[t] + o[t + 1]) / (k[t] + 1.f);
            }
        }
    }
}

std::vector<float> sum(const Matrix& M, int axis)
{
    const size_t R = M.size();
    // C comes from the first row; an empty M gives an empty result.
    const size_t C = R ? M[0].size() : 0;
    if (axis == 0) {
        std::vector<float> s(C, 0.f);
        for (size_t i = 0; i < R; ++i)
            for (size_t j = 0; j < C; ++j)
                s[j] += M[i][j];
        return s;
    }
    std::vector<float> s(R, 0.f);
    for (size_t i = 0; i < R; ++i) {
        float acc = 0.f;
        for (size_t j = 0; j < C; ++j)
            acc += M[i][j];
        s[i] = acc;
    }
    return s;
}

float matrixSmoothFactorize(Matrix& M, Matrix& A, Matrix& B, float lambda)
{
    const int R = int(M.size());
    const int C = R ? int(M[0].size()) : 0;
    // Only the row count is fixed here; resize keeps existing rows, which the next loop lengthens.
    if (int(A.size()) != R)
        A.resize(R, std::vector<float>(C, 0.f));
    if (int(B.size()) != R)
        B.resize(R, std::vector<float>(C, 0.f));
    // Rows kept from the caller may be short; they are written across all C columns.
    for (int i = 0; i < R; ++i) {
        if (int(A[i].size()) < C)
            A[i].resize(C, 0.f);
        if (int(B[i].size()) < C)
            B[i].resize(C, 0.f);
    }
    if (R < 1 || C < 1)
        return 0.f;

    // Both factors start from the marginal sums: every row of A holds its row sum, every column of
    // B its column sum, each times s.
    const std::vector<float> colSums = sum(M, 0);
    const std::vector<float> rowSums = sum(M, 1);
    float total = 0.f;
    for (float c : colSums)
        total += c;
    float s = 1.f / std::sqrt(total);
    float f = 1.f;
    if (lambda > 0.f) {
        // f rescales M so that its mean entry becomes lambda: the new total is R * lambda * C.
        f = (float(R) * lambda * float(C)) / total;
        scale(M, f);
        s = s * f;
    }
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            A[i][j] = rowSums[i] * s;
            B[i][j] = colSums[j] * s;
        }

    float costs[20] = {};
    float cost = 0.f;
    for (int it = 0; it < 20; ++it) {
        // M is read as weight B times value A, so smoothing along axis 1 with B as the weights
        // re-estimates A across columns.
        matrixWeightedSmoother(M, B, A, 1);
        const std::vector<float> a = sum(A, 0);
        float aMean = 0.f;
        for (float v : a)
            aMean += v;
        aMean = aMean / float(C);
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j)
                A[i][j] = A[i][j] * (0.1f * a[j] + aMean) / (1.1f * a[j]);

        // B is then re-estimated down the columns with A as the weights, and its row sums are
        // pulled to their mean in the same way.
        matrixWeightedSmoother(M, A, B, 0);
        const std::vector<float> b = sum(B, 1);
        float bMean = 0.f;
        for (float v : b)
            bMean += v;
        bMean = bMean / float(R);
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j)
                B[i][j] = B[i][j] * (0.1f * b[i] + bMean) / (1.1f * b[i]);

        // The cost is the squared misfit of the product plus lambda times each factor's squared
        // steps between neighbours along its smooth axis.
        float fit = 0.f, roughA = 0.f, roughB = 0.f;
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j) {
                const float d = M[i][j] - A[i][j] * B[i][j];
                fit += d * d;
            }
        for (int i = 1; i < R; ++i)
            for (int j = 0; j < C; ++j) {
                const float d = A[i][j] - A[i - 1][j];
                roughA += d * d;
            }
        for (int i = 0; i < R; ++i)
            for (int j = 1; j < C; ++j) {
                const float d = B[i][j] - B[i][j - 1];
                roughB += d * d;
            }
        roughA = lambda * roughA;
        roughB = lambda * roughB;

        // Balances the two factors so that their roughness terms are equal; the product stays.
        const float rho = std::sqrt((roughB + 1e-30f) / (roughA + 1e-30f));
        // Scaling A by sqrt(rho) and B by its inverse multiplies roughA by rho and roughB by 1 /
        // rho; both become sqrt(roughA * roughB), and fit is unchanged.
        const float sr = std::sqrt(rho);
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j) {
                A[i][j] = A[i][j] * sr;
                B[i][j] = B[i][j] / sr;
            }
        cost = roughB / rho + roughA * rho + fit;
        costs[it] = cost;
        // From the fifth iteration on, the loop stops once the cost has fallen by less than 0.01%
        // over two iterations; at most 20 iterations run.
        if (it >= 4 && cost > 0.9999f * costs[it - 2])
            break;
    }

    // Undoes f: M is scaled by 1 / f and each factor by its square root, so their product is
    // scaled the same.
    if (lambda > 0.f) {
        const float g = 1.f / f;
        scale(M, g);
        const float sg = std::sqrt(g);
        scale(A, sg);
        scale(B, sg);
    }
    return cost;
}

void spectrumAA(std::vector<float>& P, std::vector<std::complex<float>>* S)
{
    std::vector<float> s1, s2;
    // Two floor estimates: factor 0.27 follows the spectrum closely, 0.05 much more slowly.
    smoothTwoWays(P, s1, 1.f - 0.73f);
    smoothTwoWays(P, s2, 1.f - 0.95f);
    for (size_t t = 0; t < P.size(); ++t) {
        const float floorLevel = s1[t] * 0.002f + s2[t] * 5e-8f;
        const float v = std::max(P[t] - floorLevel, 0.f);
        // g = (v / P)^2; the power takes g^2 and the complex values g, since scaling an amplitude
        // by g scales its power by g^2. Example P = 1, floor 0.5: v = 0.5, g = 0.25, P becomes
        // 0.0625. A zero P gives g = 0.
        const float g = v * v / (P[t] * P[t] + 1e-35f);
        P[t] = g * g * P[t];
        // Entries of P beyond the size of S leave S alone, so a shorter S is allowed.
        if (S && t < S->size())
            (*S)[t] = std::complex<float>((*S)[t].real() * g, (*S)[t].imag() * g);
    }
}

std::vector<float> weightedLinearSegments(const std::vector<float>& y, const std::vector<float>& w, int step,
                                          float lambda)
{
    const int n = int(y.size());
    if (n < 1 || step < 1 || int(w.size()) < n)
        return {};
    // Knots sit at samples 0, step, 2 step and so on. Example n = 10, step = 4 gives K = 3 knots,
    // at 0, 4 and 8.
    const int K = (n + step - 1) / step;
    const float fstep = float(step);

    std::vector<float> base(K, 0.f);
    for (int k = 0; k < K; ++k) {
        // Each knot first takes a hat-weighted mean, tau = 1 - |k - i / step|, of the samples
        // strictly within one step of it: in the example knot 0 reads samples 0..3 and knot 1
        // reads 1..7.
        const int lo = std::max((k - 1) * step, -1) + 1;
        const int hi = std::min((k + 1) * step, n) - 1;
        if (lo > hi)
            continue;
        float num = 0.f, den = 0.f;
        for (int i = lo; i <= hi; ++i) {
            const float tau = 1.f - std::fabs(float(k) - float(i) / fstep);
            num += tau * w[i] * y[i];
            den += tau * w[i];
        }
        base[k] = num / (1e-30f + den);
    }
    // A single knot has no segment to correct along; its weighted mean is the fit.
    if (K < 2)
        return base;

    // A correction per knot is then solved by least squares on the residual y minus the base line:
    // d and e form the symmetric tridiagonal normal matrix, r the right side. The 1e-30 start
    // keeps unvisited diagonals nonzero.
    std::vector<float> d(K, 1e-30f), e(K - 1, 0.f), r(K, 0.f), c(K, 0.f);
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / fstep;
        // Samples past the last knot use the last segment, extrapolated: in the example sample 9
        // has t = 2.25, k = 1, f = 1.25, g = -0.25.
        const int k = std::min(K - 2, int(t));
        const float f = t - float(k);
        const float g = 1.f - f;
        const float b = base[k] + (base[k + 1] - base[k]) * f;
        d[k] += g * g * w[i];
        d[k + 1] += f * f * w[i];
        e[k] += f * g * w[i];
        r[k] += (y[i] - b) * w[i] * g;
        r[k + 1] += (y[i] - b) * w[i] * f;
    }
    for (int k = 0; k < K; ++k)
        d[k] = d[k] * (lambda + 1.f);
    // Tridiagonal elimination downward, then back substitution.
    for (int k = 0; k + 1 < K; ++k) {
        const float m = e[k] / d[k];
        d[k + 1] -= m * e[k];
        r[k + 1] -= m * r[k];
    }
    c[K - 1] = r[K - 1] / d[K - 1];
    for (int k = K - 2; k >= 0; --k)
        c[k] = (r[k] - c[k + 1] * e[k]) / d[k];
    for (int k = 0; k < K; ++k)
        base[k] = base[k] + c[k];
    return base;
}

void monotonize(std::vector<float>& v, float minStep)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    // u is a forward envelope rising by at least minStep; p, run from the end, falls by at least
    // minStep going back; every entry but the last becomes their average.
    std::vector<float> u(n);
    u[0] = v[0];
    for (size_t i = 1; i < n; ++i)
        u[i] = std::max(u[i - 1] + minStep, v[i]);
    float p = v[n - 1];
    for (size_t i = n - 1; i-- > 0;) {
        p = std::min(p - minStep, v[i]);
        v[i] = (u[i] + p) / 2.f;
    }
}

void vcSquare(const std::vector<std::complex<float>>& c, std::vector<float>& out)
{
    out.resize(c.size());
    for (size_t k = 0; k < c.size(); ++k)
        out[k] = c[k].real() * c[k].real() + c[k].imag() * c[k].imag();
}

int splitCToC(const std::vector<float>& s, std::vector<std::complex<float>>& out)
{
    // Example N = 8: h = 4, bins 0 and 4 are real from s[0] and s[4], and bin k = (s[k], s[k + 4])
    // for k = 1..3. With fewer than two floats, out is the single real bin s[0], or 0 when s is
    // empty.
    const int h = int(s.size()) / 2;
    out.resize(size_t(h) + 1);
    if (h < 1) {
        out[0] = {s.empty() ? 0.f : s[0], 0.f};
        return h;
    }
    out[0] = {s[0], 0.f};
    out[h] = {s[h], 0.f};
    for (int k = 1; k < h; ++k)
        out[k] = {s[k], s[k + h]};
    return h;
}

void scale(Matrix& M, float f)
{
    for (auto& row : M)
        for (float& x : row)
            x = x * f;
}

float sum(const std::vector<float>& v)
{
    float s = 0.f;
    for (float x : v)
        s += x;
    return s;
}

float mean(const std::vector<float>& v)
{
    // An empty v divides 0 by 0 and yields not-a-number.
    return sum(v) / float(v.size());
}

float sum(const Matrix& M)
{
    // The first row alone decides emptiness.
    if (M.empty() || M[0].empty())
        return 0.f;
    float s = 0.f;
    for (const auto& row : M)
        for (float x : row)
            s += x;
    return s;
}

float mean(const Matrix& M)
{
    const size_t R = M.size();
    const size_t C = R ? M[0].size() : 0;
    return sum(M) / float(R * C);
}

float linLookup(const std::vector<float>& v, float x)
{
    const int n = int(v.size());
    // Fewer than two entries give the only entry, or 0.
    if (n < 2)
        return n ? v[0] : 0.f;
    // The segment index is clamped to 0..n-2 but x is not, so values beyond the ends extend the
    // first or last segment. Example v = {0, 10}, x = 1.5: i = 0, result 15.
    const int i = truncIndex(x, 0, n - 2);
    return v[i] + (x - float(i)) * (v[i + 1] - v[i]);
}

float linLookupUnsafe(const std::vector<float>& v, float x)
{
    // No bounds check: int(x) + 1 must index v, and a negative x truncates towards zero.
    const int i = int(x);
    return v[i] + (x - float(i)) * (v[i + 1] - v[i]);
}

float lookup2D(const Matrix& M, float x, float y)
{
    const int R = int(M.size());
    // A single row is looked up along y alone.
    if (R < 2)
        return R ? linLookup(M[0], y) : 0.f;
    const int i = truncIndex(x, 0, R - 2);
    // Interpolates within two neighbouring rows along y, then between them by the fraction of x,
    // extrapolating like linLookup.
    const float a = linLookup(M[i], y);
    const float b = linLookup(M[i + 1], y);
    return a + (b - a) * (x - float(i));
}

float lookup2D(const Matrix& M, V2 p)
{
    // The point's y picks the row and its x the column.
    return lookup2D(M, p.y, p.x);
}

float lookup2dUnsafe(const Matrix& M, float x, float y)
{
    // int(x) + 1 and int(y) + 1 must both be valid indices.
    const int i = int(x);
    const int j = int(y);
    const float fx = x - float(i);
    const float fy = y - float(j);
    const float a = M[i][j] + (M[i][j + 1] - M[i][j]) * fy;
    const float b = M[i + 1][j] + (M[i + 1][j + 1] - M[i + 1][j]) * fy;
    return a + (b - a) * fx;
}

float softClip(float x, float lo, float hi, float knee)
{
    // The knee is at most half the range, so the two bends never overlap.
    const float k = std::min((hi - lo) / 2.f, knee);
    // Without a knee the clip is hard (the knee formula would divide 0 by 0).
    if (!(k > 0.f))
        return std::min(std::max(x, lo), hi);
    // Within k of a limit the output bends quadratically, meeting x at lo + k and reaching lo at
    // lo - k. Example lo = 0, hi = 1, knee = 0.2: x = 0.1 gives 0.1125, x = 0 gives 0.05, x = -0.5
    // gives 0.
    if (x < lo + k) {
        const float m = std::max(k - std::fabs(lo - x), 0.f);
        return std::max(lo, x) + m * m * 0.25f / k;
    }
    if (x > hi - k) {
        const float m = std::max(k - std::fabs(hi - x), 0.f);
        return std::min(hi, x) - m * m * 0.25f / k;
    }
    return x;
}

float reverseLookup(const float* a, int n, float v)
{
    int lo = 0, hi = n - 1;
    // Bisection keeps a[lo] <= v < a[hi] for v inside the table and ends on neighbouring indices.
    // Example a = {0, 1, 2, 4}, v = 3: lo ends at 2 and the result is 2.5.
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (a[mid] > v)
            hi = mid;
        else
            lo = mid;
    }
    // The tiny constants keep equal neighbours from dividing by zero; if both equal v the result
    // is lo + 0.5. Values outside the table extrapolate the end segment.
    return float(lo) + (v - a[lo] + 1e-30f) / (a[lo + 1] - a[lo] + 2e-30f);
}

void set(float* p, int n, float v)
{
    for (int i = 0; i < n; ++i)
        p[i] = v;
}

std::vector<float> linspace(float a, float b, int n)
{
    if (n <= 0)
        return {};
    // One value has no spacing; a + 0 * (b - a) / 0 would be not-a-number.
    if (n == 1)
        return {a};
    std::vector<float> out(static_cast<size_t>(n));
    // The last value is computed, not copied from b, so rounding may leave it slightly off.
    const float d = (b - a) / float(n - 1);
    for (int i = 0; i < n; ++i)
        out[i] = a + float(i) * d;
    return out;
}
