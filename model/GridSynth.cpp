/*
 * Turns one quantile blob, or a mix of two, into 80 band values per call, advancing a grid time
 * position at each step. stepWarped does the per-voice work: it moves the per-time-line CDF
 * readers, derives line rates and band rows (or decays them in the tail), computes 49 band
 * positions and optional velocity offsets, and packs everything into a BandFrame. shapeOne or the
 * lane kernels then turn a BandFrame into bands. init must bind the blobs before stepping; until
 * it does, a stays null and each step yields silence. The tail's random draws come from one atomic
 * state shared by every instance.
 */
#include "model/GridSynth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/LaneMath.h"
#include "foundation/Relaxed.h"
#include "model/Quantiles.h"
#include "model/ReaderKernels.h"

namespace {

constexpr float kTimeFloor = 0.17585784f;  // background density of a time line
constexpr float kBandFloor = 0.25220588f;  // background count of band-quantile steps per band
constexpr float kBodyEnd = 96.f;           // grid time position where the tail begins

// Shared by every GridSynth in the process and advanced only through compare-exchange in
// randUnits.
std::atomic<uint32_t> s_tailRandState{123u};

// Clamp that also maps NaN to lo: values that become indices must never be NaN.
inline float clampf(float x, float lo, float hi) {
    if (!(x >= lo))
        return lo;
    return x > hi ? hi : x;
}

// Row blend of one model table entry.
inline float veloValue(const VeloModel& vm, int row, float f, int idx) {
    // row and row + 1 must both be valid; getVeloTabPos caps its result at 3.999, so row is at
    // most 3 and row + 1 at most 4.
    return vm.rows[row][idx] * (1.f - f) + vm.rows[row + 1][idx] * f;
}

} // namespace

// Entries 49 and 50 of bandWork become 160 and 240, and 51 and 52 stay at 1e9; these act as stop
// values past the 49 band positions.
GridSynth::GridSynth()
    : bandWork(53, 1e9f), bandOffsets(11, 0.f), prevCdf(11, 0.f), lineRate(11, 0.f), bandRow(9, 0.f) {
    for (float& g : bandGain)
        g = 1.f;
    bandWork[49] = 160.f;
    bandWork[50] = 240.f;
}

void GridSynth::setVelocityModel(int m) { velocityModel = m; }

void GridSynth::init(const GridGram* blobA, const GridGram* blobB, float m, float vel, float g) {
    a = blobA;
    b = blobB ? blobB : blobA;
    if (a) {
        for (int k = 0; k < GridGram::kNumTimeLines; ++k) {
            const auto& la = a->timeLines[size_t(k)];
            // Each line state starts a fresh pass, with its first gap mixed by m.
            lines[k].reset(la.data(), b->timeLines[size_t(k)].data(), int(la.size()), m);
        }
    }
    for (int k = 0; k < GridGram::kNumTimeLines; ++k) {
        prevCdf[size_t(k)] = 0.f;
        bandRow[size_t(k)] = 0.f;
    }
    relaxedStore(gridPos, 0.f);
    frames = 0.f;
    relaxedStore(tailLevel, 1.f);
    velocity = vel;
    gain = g;
    // The band gains are fixed here from the velocity at init; a later velocity change does not
    // alter them. Without a model they keep their previous values.
    if (const VeloModel* vm = getVeloData(velocityModel)) {
        const float rp = getVeloTabPos(velocity);
        const int row = int(rp);
        const float f = rp - float(row);
        for (int i = 0; i < VeloModel::kNumGains; ++i)
            bandGain[i] = veloValue(*vm, row, f, i);
    }
}

void GridSynth::setBlobs(const GridGram* blobA, const GridGram* blobB) {
    // The line states take the new blobs' lines at the next step, which re-points them anyway.
    a = blobA;
    b = blobB ? blobB : blobA;
}

void GridSynth::getBandAmps(float dFrames, float* out) {
    BandFrame f;
    stepBandAmps(dFrames, f);
    const BandFrame* frames[1] = {&f};
    // shapeBandAmps squares the amplitudes, so getBandAmps returns powers while getBandAudWarped
    // returns amplitudes.
    shapeBandAmps(frames, &out, 1);
}

void GridSynth::stepBandAmps(float dFrames, BandFrame& f) {
    frames += dFrames;
    // Up to 25 frames the position equals the frame count; after that it grows logarithmically.
    // The two pieces meet at 25: log(25 / 9.377929) / 0.039220676 is about 25.0.
    const float p = frames < 25.f ? frames : std::log(frames / 9.377929f) / 0.039220676f;
    stepWarped(p - gridPos, f);
    relaxedStore(gridPos, p);
}

void GridSynth::shapeBandAmps(const BandFrame* const* f, float* const* out, int count) {
    const reader::Kernels& kern = reader::kernels();
    int first = 0;
    while (first < count) {
        // Frames go to the lane kernel in groups of at most kMaxFrameLanes.
        const int n = std::min(count - first, reader::kMaxFrameLanes);
        // The remainder here is also smaller than kMaxFrameLanes, so the one-by-one loop finishes
        // every frame that is left.
        if (n < kern.minFrameLanes) {
            // A few frames cost less one by one than in a row of lanes.
            for (int i = first; i < count; ++i) {
                shapeOne(*f[i], out[i], out[i]);
                // Squares each amplitude into a power, four bands at a time; this relies on
                // kNumBands (80) being a multiple of 4.
                for (int k = 0; k < kNumBands; k += 4)
                    lanes::store(out[i] + k, lanes::vsq(lanes::load<lanes::F4>(out[i] + k)));
            }
            return;
        }
        reader::FrameArgs a;
        a.count = n;
        for (int l = 0; l < n; ++l) {
            const BandFrame& fr = *f[first + l];
            a.bw[l] = fr.bw;
            a.rate[l] = fr.rate;
            a.gains[l] = fr.gains;
            a.shift[l] = fr.shift;
            a.contrast[l] = fr.contrast;
            a.scale[l] = fr.scale;
            a.lo[l] = fr.lo;
            a.hi[l] = fr.hi;
            a.out[l] = out[first + l];
        }
        // Every lane shares the same floor value, kBandFloor, which shapeOne also uses.
        a.floor = kBandFloor;
        kern.frames(a);
        first += n;
    }
}

void GridSynth::getBandAudWarped(float dPos, float* out, float* hist) {
    BandFrame f;
    stepWarped(dPos, f);
    shapeOne(f, out, hist ? hist : out);
}

void GridSynth::shapeOne(const BandFrame& f, float* out, float* hist) {
    const int lo = f.lo, hi = f.hi;
    if (hi > lo) {
        // A local copy, so that overwriting entry 48 does not touch the frame.
        alignas(32) float bw[53];
        std::memcpy(bw, f.bw, sizeof(bw));
        // The histogram starts at bin lo and begins at position lo - shift, so the bands come out
        // shifted by shift.
        quantilesToHistogram(bw, 49, hist + lo, hi - lo, 1.f, float(lo) - f.shift, 1.f, 0.f);
        bw[48] = 80.001f;
        reader::kernels().bins({bw, f.rate, f.shift, kBandFloor, f.contrast, f.scale, lo, hi, hist, out});
        if (const float* gains = f.gains) {
            for (int bin = lo; bin < hi; ++bin) {
                // Spreads bins over the gain table. Bin 79 gives y of about 11.0, so gains[yi + 1]
                // can reach one entry past the last model gain; stepWarped fills that guard entry.
                const float y = float(bin) * 0.13923874f;
                const int yi = int(y);
                const float yf = y - float(yi);
                out[bin] *= (1.f - yf) * gains[yi] + yf * gains[yi + 1];
            }
        }
    }
    for (int bin = 0; bin < lo; ++bin)
        out[bin] = 0.f;
    // Bins outside lo..hi are zeroed even when hi <= lo and no shaping happened.
    for (int bin = std::max(hi, 0); bin < kNumBands; ++bin)
        out[bin] = 0.f;
}

void GridSynth::stepWarped(float dPos, BandFrame& f) {
    // Clears gains and the bin range first, so the early return for a missing blob leaves an empty
    // frame.
    f.gains = nullptr;
    f.lo = f.hi = 0;
    if (!a) {
        // No bins: silence (the lane kernels still read the frame).
        std::fill(std::begin(f.bw), std::end(f.bw), 0.f);
        std::fill(std::begin(f.rate), std::end(f.rate), 0.f);
        return;
    }
    if (!b)
        b = a;
    // The line states always read the blobs bound now: a caller that re-points a and b
    // directly must not leave them reading a copy that the editor may overwrite.
    for (int k = 0; k < GridGram::kNumTimeLines; ++k)
        lines[k].setLines(a->timeLines[size_t(k)].data(), b->timeLines[size_t(k)].data());

    // mix is read once, so a change made during this step does not mix two different weights.
    const float m = mix;
    const float pos = gridPos + dPos;
    relaxedStore(gridPos, pos);

    // The blob amplitudes are combined as square roots; a negative contrast pulls the result
    // toward 2.2, fully at contrast -1.
    float A = (1.f - m) * std::sqrt(a->perceptualAmp) + (m > 0.f ? m * std::sqrt(b->perceptualAmp) : 0.f);
    if (contrast < 0.f)
        A += (2.2f - A) * std::min(-contrast, 1.f);
    A = std::max(A, 1e-6f);
    // The band scale normalises level and gain by this amplitude; A was floored just above so it
    // is never divided by zero.
    const float S = std::sqrt(level) * gain / A;

    const VeloModel* vm = getVeloData(velocityModel);
    int vRow = 0;
    float vFrac = 0.f;
    if (vm) {
        const float rp = getVeloTabPos(velocity);
        vRow = int(rp);
        vFrac = rp - float(vRow);
    }

    // A step of zero or less leaves the rates and rows unchanged, because neither branch runs.
    if (dPos > 0.f && pos < kBodyEnd) {
        // Maps positions 0..96 onto 0..20 warp points. For example, pos 48 gives x 10, so s is 10
        // and t is 0.
        const float x = pos * 20.f / 96.f;
        // s is at most 18, so reading base + 1 stays within the point row.
        const int s = std::clamp(int(clampf(x, -1.f, 100.f)), 0, 18);
        const float t = x - float(s);
        for (int k = 0; k < GridGram::kNumTimeLines; ++k) {
            float P = pos;
            if (vm) {
                const int base = VeloModel::kWarpStart + VeloModel::kPoints * k + s;
                const float w0 = veloValue(*vm, vRow, vFrac, base);
                const float w1 = veloValue(*vm, vRow, vFrac, base + 1);
                P = w0 * (1.f - t) + w1 * t;
            }
            const float c = lines[k].getCDFdmix(P, m);
            // The rate is the CDF gain per grid unit minus the background density. For example, a
            // gain of 0.5 over dPos 1 gives 0.5 - 0.176 = 0.324.
            lineRate[size_t(k)] = clampf((c - prevCdf[size_t(k)]) / dPos - kTimeFloor, 0.f, 20.f);
            prevCdf[size_t(k)] = c;
            // Eight quantile steps per band row. A CDF of 20, for example, gives row 2.5.
            bandRow[size_t(k)] = clampf(c / 8.f, 0.f, 4.999f);
        }
    } else if (dPos > 0.f) {
        // The tail: every line's rate decays by the blob's decay times, and the band shape
        // drifts slowly in the upper band rows.
        const float dt = (GridGram::gridPosToFrames(pos) - GridGram::gridPosToFrames(pos - dPos)) /
                         GridGram::kFramesPerSecond;
        // Holds the largest decayed rate across all lines; it becomes tailLevel.
        float top = 0.f;
        float draws[GridGram::kNumTimeLines];
        randUnits(draws, GridGram::kNumTimeLines);
        for (int k = 0; k < GridGram::kNumTimeLines; ++k) {
            // The decay time is floored at 0.001 so the ratio below never divides by zero.
            const float D = std::max((1.f - m) * a->decay[k] + m * b->decay[k], 0.001f);
            // Each step scales the rate by D / (dt + D). For example, with D 0.5 and dt 0.01 it
            // keeps about 98%.
            lineRate[size_t(k)] = lineRate[size_t(k)] * D / (std::max(dt, 0.f) + D);
            const float r = draws[k];
            // Random drift of at most ±0.005 per step.
            const float row = bandRow[size_t(k)] + (r - 0.5f) * 0.01f;
            // In the tail, band rows stay in the top row range, 3.999..4.999.
            bandRow[size_t(k)] = row < 3.999f ? 3.999f : std::min(row, 4.999f);
            top = std::max(top, lineRate[size_t(k)]);
        }
        relaxedStore(tailLevel, top * top);
    }

    // Band positions of the 49 band-quantile lines at the current moment.
    float* bw = bandWork.data();
    bw[48] = 80.f;
    const float* rowA[GridGram::kNumBandLines];
    const float* rowB[GridGram::kNumBandLines];
    for (int r = 0; r < GridGram::kNumBandLines; ++r) {
        rowA[r] = a->bandLines[size_t(r)].data();
        rowB[r] = b->bandLines[size_t(r)].data();
    }
    reader::kernels().positions({rowA, rowB, bandRow.data(), m, bw});

    if (vm) {
        float* o = bandOffsets.data();
        for (int k = 0; k < GridGram::kNumTimeLines; ++k) {
            // Reads band positions 0, 8, …, 48, one for each time line, and scales them into the
            // model's 0..18 offset grid.
            const float u = bw[8 * k] * 0.23749876f;
            const int ui = std::clamp(int(clampf(u, 0.f, 18.f)), 0, 18);
            const float uf = u - float(ui);
            const float row = bandRow[size_t(k)];
            const int r = std::clamp(int(clampf(row, 0.f, 4.999f)), 0, 4);
            const float rf = row - float(r);
            const int off0 = VeloModel::kOffsetStart + VeloModel::kPoints * r + ui;
            const int off1 = off0 + VeloModel::kPoints;
            const float O0 = veloValue(*vm, vRow, vFrac, off0) * (1.f - uf) + veloValue(*vm, vRow, vFrac, off0 + 1) * uf;
            const float O1 = veloValue(*vm, vRow, vFrac, off1) * (1.f - uf) + veloValue(*vm, vRow, vFrac, off1 + 1) * uf;
            o[k + 1] = O0 * (1.f - rf) + O1 * rf;
        }
        // Linear extrapolation below o[1], damped by 0.1, which gives the spline a point to the
        // left.
        o[0] = 0.1f * (2.f * o[1] - o[2]);
        // Uniform quadratic B-spline over the offsets; z stays below 6, so it reads o[0..7].
        for (int j = 0; j <= 48; ++j) {
            const float z = float(j) * 0.124875f;
            const int zi = int(z);
            const float g = z - float(zi);
            bw[j] += 0.5f * ((1.f - g) * (1.f - g) * o[zi] + (1.f + 2.f * g - 2.f * g * g) * o[zi + 1] + g * g * o[zi + 2]);
        }
    }

    // A shift outside the band range would index outside the 80 bands; NaN acts as no shift.
    const float shift = std::isnan(bandShift) ? 0.f : clampf(bandShift, -80.f, 80.f);
    f.shift = shift;
    // lo and hi drop the bins that the shift moves out of range. For example, shift 2.7 gives lo 2
    // and hi 80, and shift -3.5 gives lo 0 and hi 77.
    f.lo = std::clamp(int(shift), 0, kNumBands);
    f.hi = kNumBands - std::max(int(-shift), 0);
    f.contrast = contrast;
    f.scale = S;
    std::memcpy(f.bw, bw, 53 * sizeof(float));
    std::memcpy(f.rate, lineRate.data(), 11 * sizeof(float));
    std::fill(f.bw + 53, std::end(f.bw), 0.f); // read as whole vectors
    std::fill(f.rate + 11, std::end(f.rate), 0.f);

    bw[48] = 80.001f; // where the bins see the end
    if (vm) {
        // The guard entry repeats the last gain, so shapeOne's interpolation at the top bins stays
        // flat.
        bandGain[VeloModel::kNumGains] = bandGain[VeloModel::kNumGains - 1];
        f.gains = bandGain;
    }
}

void GridSynth::applyContrast(float* x, int n, float c) {
    if (c == 0.f || n <= 0)
        return;
    if (c > 0.f) {
        for (int i = 0; i < n; ++i) {
            // Subtracts a threshold that grows with c, then applies a rational curve that
            // suppresses small values more than large ones.
            const float y = std::max(x[i] - 0.1f * c, 0.f);
            const float F = (0.1f * y + 1.f) * (y * y) / ((0.4f * y + 0.4f) * y + 0.15f);
            // Blends toward the curved value by c, so c = 1 uses the curve alone.
            x[i] = x[i] + c * (F - x[i]);
        }
    } else if (c < 0.f) {
        // k sets how small a value must be to keep its size. At c = -1, k is 0.02 and x = 1 maps
        // to about 0.2.
        const float k = 0.08f * c + 0.1f;
        for (int i = 0; i < n; ++i)
            x[i] = x[i] * ((1.f + c) - 0.2f * c * x[i] / (x[i] * x[i] + k * k));
    }
}

int GridSynth::getNumVelocityModels() { return kNumVeloModels; }

const char* GridSynth::getVelocityModelName(int i) {
    const VeloModel* vm = getVeloData(i);
    return vm ? vm->name : "";
}

float GridSynth::randUnit() {
    float r;
    randUnits(&r, 1);
    return r;
}

void GridSynth::randUnits(float* out, int n) {
    // On a failed exchange, state is reloaded and all n draws are recomputed from it, so the
    // values written to out always match the state that was stored.
    uint32_t state = s_tailRandState.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = state;
        for (int i = 0; i < n; ++i) {
            next ^= next << 5;
            next ^= next >> 7;
            // Scales the 32-bit state into 0..1.
            out[i] = float(next) * 2.3283e-10f;
        }
    } while (!s_tailRandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
}

void GridSynth::reseedRandUnit(uint32_t state) { s_tailRandState.store(state, std::memory_order_relaxed); }

const VeloModel* getVeloData(int i) {
    if (i < 0 || i >= kNumVeloModels)
        return nullptr;
    return &kVelos[i];
}

float getVeloTabPos(float v) {
    // Velocities 0..0.787 map to rows 0..3 and the rest to 3..4. For example, v 0.5 gives 1.905:
    // row 1 with fraction 0.905. v 1 gives 4, which is clamped to 3.999.
    float rp = v < 0.78740156f ? 3.f * v / 0.78740156f : 3.f + (v - 0.78740156f) / 0.21259844f;
    return clampf(rp, 0.f, 3.999f);
}
