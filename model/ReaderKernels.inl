// The band reader's loops, written once over the lane type V (float, F4 or F8) and compiled by
// each ReaderKernels*.cpp for its own instruction set. Each such file defines, before including
// this one: V, kPathName, kRowTable, storeRows (V::kWidth rows of eight floats from eight field
// vectors, a transpose; used when kRowTable), fieldsAt (six field vectors at W segments; it
// writes all six, so they need no zeroing first), and for frameGroup the lane places Idx with
// idxFirst, idxStep, idxEntry and idxOf, Places with placesOf and gatherAt (a table's values at
// the lanes' places), loadColumns and storeColumns (W entries of W rows to and from a table of
// W lanes per entry) and kMinFrameLanes.
// Every lane does the scalar code's operations in its order, so all widths give the same bits.

constexpr int W = V::kWidth;
constexpr float kEighths[8] = {0.f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f};
constexpr float kRampFrom0[8] = {0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f};

// clampf of the scalar code: NaN and values below lo to lo, then at most hi.
template <class T> inline T clampLanes(T x, float lo, float hi) {
    x = lanes::vselect(lanes::vgreaterEqual(x, T(lo)), x, T(lo));
    return lanes::vselect(lanes::vgreater(x, T(hi)), T(hi), x);
}

void positions(const PositionArgs& a) {
    const V mixA(1.f - a.m), mixB(a.m), one(1.f);
    const float* rowA[6];
    const float* rowB[6];
    for (int k = 0; k < 6; ++k) {
        rowA[k] = a.rowA[k];
        rowB[k] = a.rowB[k];
    }
    for (int q = 0; q < 6; ++q) {
        const V rowLo(a.bandRow[q]), rowHi(a.bandRow[q + 1]);
        for (int i = 0; i < 8; i += W) {
            const int j = 8 * q + i;
            const V fi = lanes::load<V>(kEighths + i);
            const V R = rowLo * (one - fi) + rowHi * fi;
            const V r = lanes::vtrunc(clampLanes(R, 0.f, 4.999f));
            const V f = R - r;
            auto mixed = [&](int k) { return mixA * lanes::load<V>(rowA[k] + j) + mixB * lanes::load<V>(rowB[k] + j); };
            // Mostly every lane reads the same two rows, or the lanes span one row more (R moves
            // less than a row over eight positions); otherwise each lane's rows (0..5) are picked
            // from the six mixed rows by comparisons, instead of a load per lane.
            const float row0 = lanes::firstLane(r);
            const V r0(row0);
            const V above = lanes::vgreater(r, r0);
            V low, high;
            if (!lanes::anyTrue(above) && !lanes::anyTrue(lanes::vgreater(r0, r))) {
                low = mixed(int(row0));
                high = mixed(int(row0) + 1);
            } else if (!lanes::anyTrue(lanes::vgreater(r0, r)) && !lanes::anyTrue(lanes::vgreater(r, r0 + one))) {
                // Rows row0 and row0 + 1 (at most 4, so row0 + 2 is at most 5).
                const V m1 = mixed(int(row0) + 1);
                low = lanes::vselect(above, m1, mixed(int(row0)));
                high = lanes::vselect(above, mixed(int(row0) + 2), m1);
            } else {
                const V m1 = mixed(1), m2 = mixed(2), m3 = mixed(3), m4 = mixed(4);
                V at = lanes::vgreaterEqual(r, V(1.f));
                low = lanes::vselect(at, m1, mixed(0));
                high = lanes::vselect(at, m2, m1);
                at = lanes::vgreaterEqual(r, V(2.f));
                low = lanes::vselect(at, m2, low);
                high = lanes::vselect(at, m3, high);
                at = lanes::vgreaterEqual(r, V(3.f));
                low = lanes::vselect(at, m3, low);
                high = lanes::vselect(at, m4, high);
                at = lanes::vgreaterEqual(r, V(4.f));
                low = lanes::vselect(at, m4, low);
                high = lanes::vselect(at, mixed(5), high);
            }
            lanes::store(a.bw + j, low * (one - f) + high * f);
        }
    }
}

// One step of a forward scan: from index s, how many values in a row of at[] pass test
// (a comparison of the query with the values). at[] ends in NaN, which no test passes.
template <class Test> inline int scanForward(const float* at, int s, Test test) {
    for (;;) {
        const int step = lanes::leadingTrue(test(lanes::load<V>(at + s)));
        s += step;
        if (step < W)
            return s;
    }
}

// The same scan for nx non-decreasing queries xs, W at a time: from the segment the block's
// last query reached, each value in turn is tested against the whole block, and a lane stops
// at its first failure. A query's scan from an earlier start passes the values a smaller query
// passed (the tests hold for every larger query), so each lane ends where the one-by-one scan
// ends. xs is read to a whole vector past nx; segs receives W - 1 values past nx.
template <class Test> inline void scanBlocks(const float* at, const float* xs, int nx, int* segs, Test test) {
    int s = 0;
    for (int i = 0; i < nx; i += W) {
        const V x = lanes::load<V>(xs + i);
        V alive = test(x, V(at[s]));
        V count = V(float(s));
        for (int k = s + 1; lanes::anyTrue(alive); ++k) {
            count = count + lanes::vselect(alive, V(1.f), V(0.f));
            alive = lanes::vand(alive, test(x, V(at[k])));
        }
        lanes::storeTruncated(segs + i, count);
        // The last lane's segment, from the register (a load from the store just made would
        // wait for it); past the last whole block it is not needed.
        s = int(lanes::lastLane(count));
    }
}

// The histogram as QuantState::getCDF streams it, with every segment's parameters computed up
// front: they depend only on the widths of the segment and its neighbours, so they are computed
// W segments at a time, with the same operations in the same order as the streaming state
// (the results are bit for bit the same). The running sums and the queries follow the stream.
void histogram(const float* q, int n, float* out, int nbins, float scale, float x0, float binWidth) {
    // Index k + 1 holds segment k, k = -1 (the lead-in before the first position) .. n - 1; g
    // continues to n, the width the last segment sees as its next one.
    constexpr int kPad = 3 * 8 + 2;
    alignas(32) float g[kDirectMax + kPad], d[kDirectMax + kPad], ds[kDirectMax + kPad], shape[kDirectMax + kPad],
        curve[kDirectMax + kPad], step[kDirectMax + kPad], start[kDirectMax + kPad], cdf[kDirectMax + kPad],
        ends[kDirectMax + kPad], halfInv[kDirectMax + kPad];
    const float m = 0.f;
    const float h = (q[1] - q[0]) * (1.f - m) + (q[1] - q[0]) * m;
    g[0] = h;
    g[1] = h;
    const V floorW(1e-9f);
    int k = 1;
    for (; k + W <= n - 1; k += W) {
        const V w = lanes::load<V>(q + k + 1) - lanes::load<V>(q + k);
        lanes::store(g + k + 1, lanes::vselect(lanes::vgreater(w, floorW), w, floorW));
    }
    if (k > 1 && k <= n - 2) {
        // The last whole vector of widths overlaps the one before it.
        k = n - 1 - W;
        const V w = lanes::load<V>(q + k + 1) - lanes::load<V>(q + k);
        lanes::store(g + k + 1, lanes::vselect(lanes::vgreater(w, floorW), w, floorW));
        k = n - 1;
    }
    for (; k <= n; ++k) {
        const int j = k < n - 2 ? k : n - 2;
        const float w = q[j + 1] - q[j];
        g[k + 1] = w > 1e-9f ? w : 1e-9f;
    }
    for (k = n + 2; k < n + 2 + 2 * W; ++k)
        g[k] = 1.f; // padding read by the last vectors only
    d[0] = 1.f / h;
    ds[0] = 0.f;
    shape[0] = 0.f;
    curve[0] = 0.f;

    // Density at each segment's end knot.
    const V half(0.5f), one(1.f), two(2.f), fifth(0.2f);
    for (k = 1; k <= n; k += W) {
        const V gap = lanes::load<V>(g + k), next = lanes::load<V>(g + k + 1);
        lanes::store(d + k, (gap * gap + next * next) / (((gap + next) * gap) * next));
    }
    // 0.5 / width, which each width's two neighbours read.
    for (k = 0; k <= n + W; k += W)
        lanes::store(halfInv + k, half / lanes::load<V>(g + k));
    // Shape and curve of each segment, from its widths and the densities at its two knots.
    for (k = 1; k <= n; k += W) {
        const V gap = lanes::load<V>(g + k);
        const V s = (lanes::load<V>(halfInv + k + 1) + lanes::load<V>(halfInv + k - 1)) * gap;
        const V sh = fifth * (s * s - one);
        const V dStart = lanes::load<V>(d + k - 1);
        const V c = (lanes::load<V>(d + k) - (sh + one) * dStart) / ((sh + two) * gap);
        lanes::store(shape + k, sh);
        lanes::store(curve + k, c);
        lanes::store(ds + k, dStart);
    }
    // The CDF's step over each whole segment.
    for (k = 0; k < n; k += W) {
        const V gk = lanes::load<V>(g + k);
        lanes::store(step + k, (lanes::load<V>(curve + k) * gk + lanes::load<V>(ds + k)) * gk);
    }
    // Running sums along the segments (serial: their order of addition is the stream's).
    start[0] = -h;
    cdf[0] = 0.f;
    for (k = 0; k < n; ++k) {
        cdf[k + 1] = cdf[k] + step[k];
        start[k + 1] = start[k] + g[k];
    }
    // Each segment's end, as the streaming state compares it; the scan stops at segment n.
    for (k = 0; k < n; ++k)
        ends[k] = start[k + 1];
    for (k = n; k < n + W; ++k)
        ends[k] = __builtin_nanf("");
    for (k = n + 1; k < n + W; ++k)
        start[k] = cdf[k] = 0.f; // read by the last vector only

    // The segments' values (start, width, curve, start density, shape, CDF at the start), for
    // the queries to pick up W at a time; the four-lane path takes them from a table of rows.
    const float* const fields[6] = {start, g, curve, ds, shape, cdf};
    alignas(32) float par[kDirectMax + 8][8];
    if constexpr (kRowTable) {
        for (k = 0; k <= n; k += W) {
            const V row[8] = {lanes::load<V>(start + k),
                              lanes::load<V>(g + k),
                              lanes::load<V>(curve + k),
                              lanes::load<V>(ds + k),
                              lanes::load<V>(shape + k),
                              lanes::load<V>(cdf + k),
                              V(0.f),
                              V(0.f)};
            storeRows(par[k], row);
        }
    }

    // Query positions and their segments (the scan moves only forward, as the stream does).
    alignas(32) float xs[kHistogramMax + 2 * 8];
    alignas(32) int segs[kHistogramMax + 2 * 8];
    const int nq = nbins + 1;
    xs[0] = x0;
    static constexpr float kRamp[8] = {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f};
    for (int i = 0; i < nbins; i += W)
        lanes::store(xs + i + 1, V(x0) + (V(float(i)) + lanes::load<V>(kRamp)) * V(binWidth));
    // The scan reads whole vectors of queries: lanes past the last query repeat it rather than
    // read what the stack held.
    for (int i = nq; i % W != 0; ++i)
        xs[i] = xs[nq - 1];
    const float first = q[0];
    if (binWidth >= 0.f) {
        // Queries below the first position do not move the stream, but their values are 0
        // whatever their segment, and the queries after them scan on to the same segments.
        scanBlocks(ends, xs, nq, segs, [](V x, V e) { return lanes::vgreaterEqual(x, e); });
    } else {
        int seg = 0;
        for (int i = 0; i < nq; ++i) {
            const float x = xs[i];
            if (!(x < first))
                seg = scanForward(ends, seg, [&](V e) { return lanes::vgreaterEqual(V(x), e); });
            segs[i] = seg;
        }
    }
    for (int i = nq; i < nq + W; ++i) {
        xs[i] = first;
        segs[i] = segs[nq - 1];
    }
    alignas(32) float val[kHistogramMax + 2 * 8];
    const V firstV(first);
    for (int i = 0; i < nq; i += W) {
        V f[6]; // start, width, curve, start density, shape, CDF at the start
        fieldsAt(fields, par[0], segs + i, f);
        const V x = lanes::load<V>(xs + i);
        const V u = x - f[0];
        const V gg = f[1] * f[1];
        const V num = ((f[2] * u + f[3]) * u) * gg;
        const V den = (f[4] * u) * (f[1] - u) + gg;
        // Below the first position the CDF is 0.
        lanes::store(val + i, lanes::vselect(lanes::vgreater(firstV, x), V(0.f), f[5] + num / den));
    }
    const V sc(scale);
    int i = 0;
    for (; i + W <= nbins; i += W)
        lanes::store(out + i, sc * (lanes::load<V>(val + i + 1) - lanes::load<V>(val + i)));
    for (; i < nbins; ++i)
        out[i] = scale * (val[i + 1] - val[i]);
}

// One block of T lanes of bins from bin on; seg holds each bin's segment.
template <class T> inline void binBlock(const BinArgs& a, const float* bw, const float* rate, const int* seg, int bin) {
    const T pb = T(float(bin)) + lanes::load<T>(kRampFrom0) - T(a.shift);
    T w0, w1;
    lanes::gatherPair(bw, seg + bin, w0, w1);
    const T sf = lanes::loadInts<T>(seg + bin);
    const T e = ((pb - w0) / (w1 - w0) + sf) / T(8.f);
    const T ec = clampLanes(e, 0.f, 9.f);
    alignas(32) int ei[8];
    lanes::storeTruncated(ei, ec);
    const T ef = e - lanes::loadInts<T>(ei);
    const T L = (T(1.f) - ef) * lanes::gather16<T>(rate, ei) + ef * lanes::gather16<T>(rate + 1, ei);
    const T h = lanes::vmax(lanes::load<T>(a.hist + bin) - T(a.floor), T(0.f));
    lanes::store(a.hist + bin, h);
    T x = h * L;
    const float c = a.contrast;
    if (c > 0.f) {
        const T y = lanes::vmax(x - T(0.1f * c), T(0.f));
        const T F = ((T(0.1f) * y + T(1.f)) * (y * y)) / ((T(0.4f) * y + T(0.4f)) * y + T(0.15f));
        x = x + T(c) * (F - x);
    } else if (c < 0.f) {
        const float k = 0.08f * c + 0.1f;
        x = x * (T(1.f + c) - (T(0.2f * c) * x) / (x * x + T(k * k)));
    }
    lanes::store(a.out + bin, x * T(a.scale));
}

void bins(const BinArgs& a) {
    // The band positions with room for a whole vector past any segment (gatherPair reads up to
    // 80 values), and the scan's values bw[s + 1] ending in NaN where the scan stops (s = 51).
    alignas(32) float bw[80], next[51 + 8], rate[17];
    std::memcpy(bw, a.bw, 53 * sizeof(float));
    lanes::store(bw + 53, V(0.f)); // segments end at 51: a whole vector reads at most bw[58]
    lanes::store(next + 51, V(__builtin_nanf("")));
    std::memcpy(next, a.bw + 1, 51 * sizeof(float));
    // The line rates in a table of 16 (and one past it for rate + 1).
    lanes::store(rate + 8, V(0.f));
    lanes::store(rate + 9, V(0.f));
    std::memcpy(rate, a.rate, 11 * sizeof(float));
    // Each bin's segment by one upward scan.
    alignas(32) float pb[80 + 8];
    alignas(32) int seg[80 + 8];
    for (int bin = a.lo; bin < a.hi; bin += W)
        lanes::store(pb + bin, V(float(bin)) + lanes::load<V>(kRampFrom0) - V(a.shift));
    scanBlocks(next, pb + a.lo, a.hi - a.lo, seg + a.lo, [](V x, V w) { return lanes::vgreater(x, w); });
    int bin = a.lo;
    for (; bin + W <= a.hi; bin += W)
        binBlock<V>(a, bw, rate, seg, bin);
    for (; bin < a.hi; ++bin)
        binBlock<float>(a, bw, rate, seg, bin);
}

// The frames of one group of W lanes (count of them used; the others repeat the first). Tables
// hold entry k of lane l at k * W + l; a lane's place in a table is its index (Idx), which
// moves on by W per entry.
void frameGroup(const FrameArgs& a, int first, int count) {
    constexpr int kQ = 49; // band positions the histogram reads
    const float* bwRows[W];
    const float* rateRows[W];
    bool anyGains = false;
    alignas(32) float shiftL[W], contrastL[W], scaleL[W], loL[W], hiL[W], gainsL[W];
    for (int l = 0; l < W; ++l) {
        const int f = first + (l < count ? l : 0);
        bwRows[l] = a.bw[f];
        rateRows[l] = a.rate[f];
        anyGains = anyGains || a.gains[f];
        gainsL[l] = a.gains[f] ? 1.f : 0.f;
        shiftL[l] = a.shift[f];
        contrastL[l] = a.contrast[f];
        scaleL[l] = a.scale[f];
        loL[l] = float(a.lo[f]);
        hiL[l] = float(a.hi[f]);
    }
    alignas(32) float pos[kFrameBw * W], rate[kFrameRate * W], gains[13 * W];
    for (int k = 0; k < kFrameBw; k += W)
        loadColumns(bwRows, k, pos);
    for (int k = 0; k < kFrameRate; k += W)
        loadColumns(rateRows, k, rate);
    if (anyGains)
        for (int l = 0; l < W; ++l) {
            const float* g = a.gains[first + (l < count ? l : 0)];
            for (int k = 0; k < 13; ++k)
                gains[k * W + l] = g ? g[k] : 1.f;
        }
    auto at = [](float* t, int k) { return t + k * W; };
    auto ld = [](const float* t, int k) { return lanes::load<V>(t + k * W); };

    // The histogram's segments as histogram computes them (m = 0, widths floored at 1e-9), in one
    // pass: width k + 1, then the end density of segment k, then its shape and curve (which read
    // the half inverse widths on both sides), then the running sums.
    const V zero(0.f), one(1.f), half(0.5f), two(2.f), fifth(0.2f), floorW(1e-9f);
    alignas(32) float g[(kQ + 1) * W], start[(kQ + 1) * W], curve[(kQ + 1) * W], ds[(kQ + 1) * W],
        shape[(kQ + 1) * W], cdf[(kQ + 1) * W], ends[(kQ + 2) * W];
    const V q0 = ld(pos, 0), q1 = ld(pos, 1);
    const V h = (q1 - q0) * one + (q1 - q0) * zero;
    V gPrev = h, gap = h;                        // widths k - 1 and k
    V halfPrev = half / h, halfGap = half / h;   // their halves inverted
    V dPrev = one / h;                           // density at segment k's start
    V c = zero, st = lanes::vneg(h);
    lanes::store(at(g, 0), h);
    lanes::store(at(shape, 0), zero);
    lanes::store(at(curve, 0), zero);
    lanes::store(at(ds, 0), zero);
    lanes::store(at(cdf, 0), zero);
    lanes::store(at(start, 0), st);
    for (int k = 0; k < kQ; ++k) {
        // Segment k's step and the sums at segment k + 1's start.
        c = c + (ld(curve, k) * gPrev + ld(ds, k)) * gPrev;
        st = st + gPrev;
        lanes::store(at(cdf, k + 1), c);
        lanes::store(at(start, k + 1), st);
        lanes::store(at(ends, k), st);
        // Segment k + 1: its width is gap, its next one the width at j + 1.
        const int j = k + 1 < kQ - 2 ? k + 1 : kQ - 2;
        const V w = ld(pos, j + 1) - ld(pos, j);
        const V next = lanes::vselect(lanes::vgreater(w, floorW), w, floorW);
        const V halfNext = half / next;
        const V dEnd = (gap * gap + next * next) / (((gap + next) * gap) * next);
        const V s = (halfNext + halfPrev) * gap;
        const V sh = fifth * (s * s - one);
        lanes::store(at(g, k + 1), gap);
        lanes::store(at(shape, k + 1), sh);
        lanes::store(at(curve, k + 1), (dEnd - (sh + one) * dPrev) / ((sh + two) * gap));
        lanes::store(at(ds, k + 1), dPrev);
        gPrev = gap;
        gap = next;
        halfPrev = halfGap;
        halfGap = halfNext;
        dPrev = dEnd;
    }
    // The scan reads up to two ends ahead and stops at segment kQ.
    lanes::store(at(ends, kQ), V(__builtin_nanf("")));
    lanes::store(at(ends, kQ + 1), V(__builtin_nanf("")));

    // The bins read the end at 80.001; their scan never passes position 49 (160), as no bin
    // lies beyond 79 + 80.
    for (int l = 0; l < W; ++l)
        pos[48 * W + l] = 80.001f;

    const V shift = lanes::load<V>(shiftL), firstPos = ld(pos, 0);
    const V c0 = lanes::load<V>(contrastL), scale = lanes::load<V>(scaleL);
    const V loV = lanes::load<V>(loL), hiV = lanes::load<V>(hiL), withGains = lanes::vgreater(lanes::load<V>(gainsL), zero);
    const bool anyUp = lanes::anyTrue(lanes::vgreater(c0, zero)), anyDown = lanes::anyTrue(lanes::vgreater(zero, c0));
    const V floorV(a.floor);
    Idx seg = idxFirst(), binSeg = idxFirst();
    // Each lane's segment start, and the band positions around its bin's segment, as the scans
    // passed them (a segment's start is the end the scan passed to reach it): loading them
    // again would wait for the scan's places.
    V segStart = ld(start, 0), w0 = ld(pos, 0), w1 = zero;
    // The CDF at x, from the segment the previous (smaller) x reached.
    auto cdfAt = [&](V x) __attribute__((always_inline)) {
        // Two ends at a time: a lane passes the second only after the first.
        for (;;) {
            const Places p = placesOf(seg);
            const V e0 = gatherAt(ends, p);
            V pass = lanes::vgreaterEqual(x, e0);
            segStart = lanes::vselect(pass, e0, segStart);
            seg = idxStep(seg, pass);
            const V e1 = gatherAt(ends + W, p);
            pass = lanes::vand(pass, lanes::vgreaterEqual(x, e1));
            segStart = lanes::vselect(pass, e1, segStart);
            seg = idxStep(seg, pass);
            if (!lanes::anyTrue(pass))
                break;
        }
        const Places p = placesOf(seg);
        const V gp = gatherAt(g, p);
        const V u = x - segStart;
        const V gg = gp * gp;
        const V num = ((gatherAt(curve, p) * u + gatherAt(ds, p)) * u) * gg;
        const V den = (gatherAt(shape, p) * u) * (gp - u) + gg;
        return lanes::vselect(lanes::vgreater(firstPos, x), zero, gatherAt(cdf, p) + num / den);
    };
    alignas(32) float out[80 * W];
    V bf = zero; // the bin's number; whole numbers add exactly
    V x = bf - shift;
    V prev = cdfAt(x);
    for (int bin = 0; bin < 80; ++bin, bf = bf + one) {
        const V xn = (bf + one) - shift;
        const V val = cdfAt(xn);
        const V hist = val - prev;
        prev = val;
        // The bin's segment between the band positions and its line rate.
        for (;;) {
            // A lane ends between the last value it passed (w0) and the first it did not (w1).
            const Places p = placesOf(binSeg);
            const V p1 = gatherAt(pos + W, p);
            w1 = p1;
            V pass = lanes::vgreater(x, p1);
            w0 = lanes::vselect(pass, p1, w0);
            binSeg = idxStep(binSeg, pass);
            const V p2 = gatherAt(pos + 2 * W, p);
            w1 = lanes::vselect(pass, p2, w1);
            pass = lanes::vand(pass, lanes::vgreater(x, p2));
            w0 = lanes::vselect(pass, p2, w0);
            binSeg = idxStep(binSeg, pass);
            if (!lanes::anyTrue(pass))
                break;
        }
        const V e = ((x - w0) / (w1 - w0) + idxEntry(binSeg)) / V(8.f);
        const V ec = clampLanes(e, 0.f, 9.f);
        const Places ei = placesOf(idxOf(ec));
        const V ef = e - lanes::vtrunc(ec);
        const V L = (one - ef) * gatherAt(rate, ei) + ef * gatherAt(rate + W, ei);
        V y = lanes::vmax(hist - floorV, zero) * L;
        if (anyUp) {
            const V t = lanes::vmax(y - V(0.1f) * c0, zero);
            const V F = ((V(0.1f) * t + one) * (t * t)) / ((V(0.4f) * t + V(0.4f)) * t + V(0.15f));
            y = lanes::vselect(lanes::vgreater(c0, zero), y + c0 * (F - y), y);
        }
        if (anyDown) {
            const V k = V(0.08f) * c0 + V(0.1f);
            const V z = y * ((one + c0) - (V(0.2f) * c0 * y) / (y * y + k * k));
            y = lanes::vselect(lanes::vgreater(zero, c0), z, y);
        }
        y = y * scale;
        if (anyGains) {
            const float gy = float(bin) * 0.13923874f;
            const int yi = int(gy);
            const float yf = gy - float(yi);
            const V gain = V(1.f - yf) * ld(gains, yi) + V(yf) * ld(gains, yi + 1);
            y = lanes::vselect(withGains, y * gain, y);
        }
        y = lanes::vselect(lanes::vand(lanes::vgreaterEqual(bf, loV), lanes::vgreater(hiV, bf)), y, zero);
        lanes::store(at(out, bin), y * y);
        x = xn;
    }
    for (int bin = 0; bin < 80; bin += W)
        storeColumns(out, bin, a.out + first, count);
}

void frames(const FrameArgs& a) {
    for (int first = 0; first < a.count; first += W)
        frameGroup(a, first, std::min(a.count - first, W));
}

const Kernels kTable = {kPathName, positions, histogram, bins, frames, kMinFrameLanes};
