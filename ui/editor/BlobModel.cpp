#include "ui/editor/BlobModel.h"

#include <limits>
#include <algorithm>
#include <cmath>

void mixMF(const GridGram::Lines& a, const GridGram::Lines& b, float wa, float wb, GridGram::Lines& out)
{
    size_t width = a.empty() ? 0 : a[0].size();
    if (out.size() != a.size())
        out.assign(a.size(), std::vector<float>(width, 0.f));
    for (size_t i = 0; i < a.size(); ++i) {
        if (out[i].size() < a[i].size())
            out[i].resize(a[i].size(), 0.f);
        const std::vector<float>* bl = i < b.size() ? &b[i] : nullptr;
        for (size_t j = 0; j < a[i].size(); ++j) {
            float bv = bl && j < bl->size() ? (*bl)[j] : 0.f;
            out[i][j] = wa * a[i][j] + wb * bv;
        }
    }
}

void mixGrams(const GridGram& a, const GridGram& b, float t, GridGram& out)
{
    mixMF(a.timeLines, b.timeLines, 1.f - t, t, out.timeLines);
    mixMF(a.bandLines, b.bandLines, 1.f - t, t, out.bandLines);
}

float stepMF(GridGram::Lines& lines, const GridGram::Lines& target, float k)
{
    float largest = 0.f;
    for (size_t i = 0; i < lines.size() && i < target.size(); ++i) {
        for (size_t j = 0; j < lines[i].size() && j < target[i].size(); ++j) {
            float d = target[i][j] - lines[i][j];
            largest = std::max(largest, std::fabs(d));
            lines[i][j] += k * d;
        }
    }
    return largest;
}

float stepGrams(GridGram& shown, const GridGram& target, float k)
{
    float t = stepMF(shown.timeLines, target.timeLines, k);
    float b = stepMF(shown.bandLines, target.bandLines, k);
    return std::max(std::max(t, b), 0.f);
}

void normalizeL2(float* v, int n)
{
    if (n <= 0)
        return;
    float sum = 1e-35f;
    for (int i = 0; i < n; ++i)
        sum += v[i] * v[i];
    float scale = 1.f / std::sqrt(sum);
    for (int i = 0; i < n; ++i)
        v[i] *= scale;
}

std::vector<int32_t> BlobModel::triangleIndices()
{
    std::vector<int32_t> indices;
    indices.reserve((size_t)kTriangles * 3);
    for (int i = 0; i < kLines - 1; ++i) {
        for (int j = 0; j < kPoints - 1; ++j) {
            int k = i * kPoints + j;
            for (int idx : {k, k + 1, k + kPoints, k + kPoints, k + 1, k + kPoints + 1})
                indices.push_back(idx);
        }
    }
    return indices;
}

void BlobModel::gridOnlyTriangles(const std::vector<float>& texture, std::vector<uint8_t>& flags)
{
    flags.assign((size_t)kTriangles, 0);
    constexpr size_t kTexels = (size_t)kTexSize * kTexSize;
    if (texture.size() < kTexels * 4)
        return;
    // Slopes and light stay far from overflow inside the program (its normal scales the slopes
    // by about 2.5e8 and squares them), so a zero mask keeps every other term at zero.
    for (size_t k = 0; k < kTexels * 4; ++k)
        if (!(std::fabs(texture[k]) <= 1e9f))
            return;
    // The glass starts above an amplitude of 0.1; a lookup bounded by 0.0999 stays below it
    // whatever the rounding.
    constexpr float kQuiet = 0.0999f;
    // The smoothed lookup blends two bilinear taps per axis, so a fragment at fraction f of cell
    // j weighs texels j-1..j+2 only, each by a smooth function of f. These are those weights'
    // largest values over either half of the cell (f in [0, 0.5] and [0.5, 1]), raised by 0.001,
    // for texels j-2..j+3: the outer two and the margin cover attribute rounding at the cell's
    // borders.
    static constexpr float kReach[2][6] = {{1e-3f, 0.2485f, 0.5039f, 0.4293f, 0.0727f, 1e-3f},
                                           {1e-3f, 0.0727f, 0.4293f, 0.5039f, 0.2485f, 1e-3f}};
    // Lookups past the texture's edge read its edge texels.
    const auto amp = [&](int r, int c) {
        r = std::clamp(r, 0, kTexSize - 1);
        c = std::clamp(c, 0, kTexSize - 1);
        return std::max(texture[((size_t)r * kTexSize + (size_t)c) * 4], 0.f);
    };
    for (int i = 0; i < kLines - 1; ++i) {
        for (int j = 0; j < kPoints - 1; ++j) {
            // Bounds of the lookup over the cell's quarters: weights and amplitudes are never negative.
            float quarter[2][2];
            for (int hy = 0; hy < 2; ++hy) {
                float column[6] = {};
                for (int b = 0; b < 6; ++b)
                    for (int a = 0; a < 6; ++a)
                        column[b] += kReach[hy][a] * amp(i - 2 + a, j - 2 + b);
                for (int hx = 0; hx < 2; ++hx) {
                    float sum = 0.f;
                    for (int b = 0; b < 6; ++b)
                        sum += kReach[hx][b] * column[b];
                    quarter[hy][hx] = sum * 1.001f;
                }
            }
            // The first triangle holds the cell's corner at (i, j), the second the one at
            // (i + 1, j + 1); each touches the other two quarters.
            const float shared = std::max(quarter[0][1], quarter[1][0]);
            const size_t t = 2 * ((size_t)i * (kPoints - 1) + (size_t)j);
            flags[t] = std::max(shared, quarter[0][0]) <= kQuiet;
            flags[t + 1] = std::max(shared, quarter[1][1]) <= kQuiet;
        }
    }
}

bool BlobModel::meshTiles(const std::vector<float>& vertices, int width, int height)
{
    if (vertices.size() < (size_t)kVertices * 4 || width <= 0 || height <= 0)
        return false;
    // In pixels, as the rasteriser places the corners (rows up, as GL counts them).
    const auto x = [&](int i, int j) { return (vertices[((size_t)i * kPoints + (size_t)j) * 4] + 1.f) * 0.5f * (float)width; };
    const auto y = [&](int i, int j) {
        return (vertices[((size_t)i * kPoints + (size_t)j) * 4 + 1] + 1.f) * 0.5f * (float)height;
    };
    for (int i = 0; i < kLines; ++i) {
        if (!(x(i, 0) <= 0.f && x(i, kPoints - 1) >= (float)width))
            return false;
    }
    for (int j = 0; j < kPoints; ++j) {
        if (!(y(0, j) <= 0.f && y(kLines - 1, j) >= (float)height))
            return false;
    }
    // The rasteriser rounds corners to 1/256 pixel: a triangle keeps its turn when its doubled
    // area exceeds what moving each corner that far can take from it.
    constexpr float kSnap = 1.f / 256.f;
    const auto turnsLeft = [&](int ia, int ja, int ib, int jb, int ic, int jc) {
        const float ax = x(ia, ja), ay = y(ia, ja);
        const float ux = x(ib, jb) - ax, uy = y(ib, jb) - ay, vx = x(ic, jc) - ax, vy = y(ic, jc) - ay;
        const float area2 = ux * vy - uy * vx;
        const float spare = 2.f * kSnap * (std::fabs(ux) + std::fabs(uy) + std::fabs(vx) + std::fabs(vy)) + 8.f * kSnap * kSnap;
        return area2 > spare + 1e-3f; // NaN fails too
    };
    // The triangles of triangleIndices: (i, j), (i, j+1), (i+1, j) and (i+1, j), (i, j+1), (i+1, j+1).
    for (int i = 0; i < kLines - 1; ++i) {
        for (int j = 0; j < kPoints - 1; ++j) {
            if (!turnsLeft(i, j, i, j + 1, i + 1, j) || !turnsLeft(i + 1, j, i, j + 1, i + 1, j + 1))
                return false;
        }
    }
    return true;
}

int BlobModel::zoneOf(float x, float y, const Canvas& c)
{
    if (c.L <= x && x < c.R && c.T <= y && y < c.B)
        return kCanvas;
    if (y > c.B)
        return kBelow;
    if (x > c.R)
        return kRight;
    return kElsewhere;
}

int32_t BlobModel::changeSum() const
{
    return padData ? padData->a.changeCount + padData->b.changeCount : 0;
}

void BlobModel::setPadData(PadData* pad, double now)
{
    if (pad == padData)
        return;
    padData = pad;
    animStart = now;
    animating = true;
    lastChangeSum = changeSum();
}

void BlobModel::setGramMix(float mix)
{
    if (mix == gramMix)
        return;
    gramMix = mix;
    animating = lastDrawTime >= 0.0;
}

void BlobModel::startAnim(double now)
{
    animStart = now;
    animating = true;
}

bool BlobModel::update(double now, bool& applyHeldTool)
{
    applyHeldTool = false;
    if (!padData)
        return false;
    int32_t sum = changeSum();
    if (sum != lastChangeSum && lastDrawTime >= 0.0) {
        animStart = now;
        animating = true;
        lastChangeSum = sum;
    }
    bool dirty = animating || swellActive || !voices.empty();
    for (size_t i = 0; i < look.size(); ++i)
        dirty = dirty || std::fabs(look[i] - lookTarget[i]) > 0.001f;
    applyHeldTool = mouseHeld && tool != kDrag && now > lastApplyTime + 0.05;
    return dirty;
}

bool BlobModel::bothLayersOff() const
{
    return padData && padData->a.enabled <= 0 && padData->b.enabled <= 0;
}

void BlobModel::prepareFrame(double now, float animateSeconds, float playSwell,
                             const std::array<std::array<float, 3>, 8>& trackColours)
{
    if (!padData)
        return;
    // Target: the two layers mixed by the pad's Transform.
    mixMF(padData->a.timeLines, padData->b.timeLines, 1.f - gramMix, gramMix, targetGram.timeLines);
    mixMF(padData->a.bandLines, padData->b.bandLines, 1.f - gramMix, gramMix, targetGram.bandLines);

    // Animation: time-based, so the shape arrives animateSeconds after the start at any frame rate.
    float k;
    if (animating) {
        double dt = std::max(now - std::max(lastDrawTime, animStart), 0.01);
        double rem = std::max((double)animateSeconds - (now - animStart), dt);
        k = (float)(dt / rem);
        if (stepGrams(shownGram, targetGram, k) < 0.0001f)
            animating = false;
    } else {
        shownGram.copyFrom(targetGram, true);
        k = 0.5f;
    }
    lastDrawTime = now;
    for (size_t i = 0; i < look.size(); ++i) {
        look[i] += k * (lookTarget[i] - look[i]);
        // Near enough that update asks for no further frame: on the value itself, so that a later
        // redraw (an exposure, a new size) draws what this frame drew.
        if (std::fabs(lookTarget[i] - look[i]) <= 0.001f)
            look[i] = lookTarget[i];
    }

    shownGram.getGridAndAmps(grid, amps, look[2], true);
    if ((int)grid.size() < kLines || (int)amps.size() < kLines)
        return;
    // Whatever the shape, nothing non-finite reaches the texture: such a point counts as silent.
    for (int i = 0; i < kLines; ++i) {
        if ((int)grid[(size_t)i].size() < kPoints || (int)amps[(size_t)i].size() < kPoints)
            return;
        for (int j = 0; j < kPoints; ++j) {
            float& a = amps[(size_t)i][(size_t)j];
            V2& p = grid[(size_t)i][(size_t)j];
            if (!std::isfinite(a))
                a = 0.f;
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                p = V2(0.f, 0.f);
        }
    }

    // Amplitude scale from the fourth-power mean, held below the peak.
    double sum4 = 0.0;
    float peak = 0.f;
    for (int i = 0; i < kLines; ++i) {
        for (int j = 0; j < kPoints; ++j) {
            double a = amps[(size_t)i][(size_t)j];
            sum4 += a * a * a * a;
            peak = std::max(peak, (float)a);
        }
    }
    float a4 = (float)std::pow(std::min(sum4 / (kLines * kPoints), 1e30), 0.25);
    float d = std::min(1.5f * a4, peak);
    float scale = d > 0.f ? 1.f / d : 0.f;

    // Line swell from the sounding voices, decaying frame by frame.
    lineSwell.resize((size_t)kLines, 0.f);
    bool anySwell = false;
    for (float& s : lineSwell)
        s = std::max(0.8f * s - 0.01f, 0.f);
    for (const VoxData& v : voices) {
        float p = v.pos;
        for (int i = 0; i < kLines; ++i) {
            float q = 10.f * (p - grid[(size_t)i][0].x) * (p * p + 1.f);
            lineSwell[(size_t)i] += v.amount * (1.f - 0.5f * p * p) / (q * q + 1.f);
        }
    }
    for (float s : lineSwell)
        anySwell = anySwell || s > 0.f;
    swellActive = !voices.empty() || animating || anySwell;

    // Mesh and data texture, from the last line down, with a horizon carried between lines.
    vertices.assign((size_t)kVertices * 4, 0.f);
    texels.assign((size_t)kTexSize * kTexSize * 4, 0.f);
    const float P = playSwell, G = 2.5f * playSwell;
    auto t = [&](int i, int j) { return grid[(size_t)i][(size_t)j].x; };
    auto b = [&](int i, int j) { return grid[(size_t)i][(size_t)j].y; };
    auto a = [&](int i, int j) { return amps[(size_t)i][(size_t)j]; };
    auto gain = [&](int i) { return (G * lineSwell[(size_t)i] + 1.f) * scale; };
    // A knot distance of 0 (coinciding lines) gives a slope of 0, never a NaN in the texture.
    auto slope = [](float da, float dx) { return dx != 0.f ? da / dx : 0.f; };
    float horizon[kPoints + 1] = {};
    for (int i = kLines - 1; i >= 0; --i) {
        int iP = std::max(i - 2, 0), iN = std::min(i + 2, kLines - 1);
        float gi = gain(i), gP = gain(iP), gN = gain(iN);
        float w = P * lineSwell[(size_t)i];
        float c = 2.f * std::clamp(b(i, kPoints / 2), 0.1f, 0.9f) - 1.f;
        float yOff = 0.f;
        if (i > 0 && i < kLines - 1) {
            float dS = G * (lineSwell[(size_t)iP] - lineSwell[(size_t)iN]);
            yOff = 0.05f * dS / (std::fabs(dS) + 1.f);
        }
        for (int j = 0; j < kPoints; ++j) {
            int jP = std::max(j - 2, 0), jN = std::min(j + 2, kPoints - 1);
            float X = 2.f * b(i, j) - 1.f;
            float e = std::max(1.f - std::fabs(X), 0.f);
            float z = 10.f * (X - c);
            float* vert = &vertices[((size_t)i * kPoints + (size_t)j) * 4];
            vert[0] = X + z / (std::fabs(z) + 1.f + 1e-30f) * w * e / (e + std::fabs(w) + 1e-30f);
            vert[1] = 2.f * t(i, j) - 1.f + yOff;
            vert[2] = ((float)j + 0.5f) / kTexSize;
            vert[3] = ((float)i + 0.5f) / kTexSize;

            float db = b(i, jN) - b(i, jP), dt = t(iN, j) - t(iP, j);
            float R = a(i, j) * gi;
            float* tex = &texels[((size_t)i * kTexSize + (size_t)j) * 4];
            tex[0] = R;
            tex[1] = slope((a(i, jN) - a(i, jP)) * gi, db);
            tex[2] = slope(a(iN, j) * gN - a(iP, j) * gP, dt);
            // Shadow from the upper right, sinking by the local grid spacing per step.
            float h = horizon[j + 1] - std::sqrt(db * db + dt * dt);
            horizon[j] = std::max(h, R);
            tex[3] = 2.f * (R - h) + 1.f;
        }
    }
    for (int row = 0; row < 8; ++row) {
        float* tex = &texels[((size_t)row * kTexSize + kColourColumn) * 4];
        for (int ch = 0; ch < 3; ++ch)
            tex[ch] = trackColours[(size_t)row][(size_t)ch];
    }
}

void BlobModel::mouseDown(float x, float y, double now)
{
    mouseDownTime = now;
    mousePos = {x, y};
    toolType = zoneOf(x, y, canvas);
    mouseHeld = true;
    brushPhase = 0.f;
    editAmount = 0.f;
}

V2 BlobModel::layerWeights(float mix)
{
    return {(1.f - mix * mix) / 2.f, (1.f - (1.f - mix) * (1.f - mix)) / 2.f};
}

void BlobModel::applyTool(float x, float y, float dX, float dY, double now)
{
    if (!padData)
        return;
    float W = canvas.R - canvas.L, H = canvas.B - canvas.T;
    if (W <= 0.f || H <= 0.f)
        return;
    V2 pos((x - canvas.L) / W, (canvas.B - y) / H);
    V2 delta(toolType == kRight ? 0.f : dX / W, toolType == kBelow ? 0.f : -dY / H);
    V2 radius(toolRadius + (toolType == kRight ? 1e30f : 0.f), toolRadius + (toolType == kBelow ? 1e30f : 0.f));
    float dt = (float)(now - lastApplyTime);
    float held = (float)(now - mouseDownTime);
    float hold = held / (held + 4.f) + 0.5f;
    float dc = std::min(dt, 0.2f);
    float moved = std::fabs(delta.x) + std::fabs(delta.y);

    // With both layers off the mix is -1: the weights would edit a disabled layer against the
    // mouse, so the tools rest until a layer is enabled.
    if (gramMix >= 0.f) {
        V2 weights = layerWeights(gramMix);
        GridGram* layers[2] = {&padData->a, &padData->b};
        float ws[2] = {weights.x, weights.y};
        for (int l = 0; l < 2; ++l) {
            float w = ws[l];
            if (w == 0.f)
                continue;
            switch (tool) {
            case kDrag:
                layers[l]->dragDeform(pos, delta * w, radius);
                editAmount = moved;
                break;
            case kAttract:
                layers[l]->attract(pos, radius, hold * w * dc);
                editAmount += hold * w * dc;
                break;
            case kRepel:
                layers[l]->attract(pos, radius, -hold * w * dc);
                editAmount += hold * w * dc;
                break;
            default:
                break;
            }
        }
    }

    if (mouseHeld) {
        float k = tool == kRepel ? 1.f : tool == kAttract ? -1.f : 0.f;
        float phase = brushPhase + k * dt * hold;
        brushPhase = phase - std::floor(phase);
    } else {
        brushPhase = 0.f;
    }
    mousePos = {x, y};
    lastApplyTime = now;
}

bool BlobModel::mouseUp()
{
    mouseHeld = false;
    bool edited = editAmount > 0.f;
    brushPhase = 0.f;
    editAmount = 0.f;
    return edited;
}

void BlobModel::mouseOver(float x, float y)
{
    mousePos = {x, y};
    if (!mouseHeld)
        toolType = zoneOf(x, y, canvas);
}

void BlobModel::mouseOut()
{
    if (!mouseHeld)
        toolType = kElsewhere;
}

std::vector<uint8_t> BlobModel::mixBytes()
{
    if (padData)
        mixGrams(padData->a, padData->b, std::max(gramMix, 0.f), targetGram);
    return targetGram.serializeToVec();
}

bool BlobModel::paste(const uint8_t* bytes, size_t size)
{
    // More than an int can count is no sound, and must not pass as its size cut to 32 bits.
    if (!padData || !bytes || size == 0 || size > (size_t)std::numeric_limits<int>::max())
        return false;
    GridGram read;
    int pos = 0;
    int used = read.unserialize(bytes, (int)size, &pos);
    if (used != (int)size)
        return false;
    GridGram& layer = gramMix > 0.5f ? padData->b : padData->a;
    layer.copyFrom(read, false);
    return true;
}

void BlobModel::clear()
{
    if (!padData)
        return;
    int lo = (int)(gramMix + 0.01f), hi = (int)(gramMix + 0.99f);
    for (int l = std::max(lo, 0); l <= std::min(hi, 1); ++l)
        (l == 0 ? padData->a : padData->b).clear();
}
