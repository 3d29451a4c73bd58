/*
 * Maps an envelope's eight Params to screen positions and back. layout fixes the plot box inside
 * the margin and places the four corners from effective values. It builds the outline with
 * appendBentSegment, whose return values are the bend handles. press, drag and addCursorFromADSR
 * read those positions, so they are only as current as the last layout. drag inverts the
 * square-root time axis and writes Params; it moves the dragged corner at once, and the other
 * handles follow at the next layout.
 */
#include "ui/editor/EnvHandles.h"

#include "foundation/Param.h"

#include <algorithm>
#include <cmath>

namespace {

float eff(const Param& p)
{
    return p.getEffective();
}

} // namespace

float EnvHandles::timeToX(float seconds) const
{
    // With timeSpan 25 s, 1 s lands at a fifth of the width and 6.25 s at half; negative times
    // clamp to x0.
    return x0 + w * std::sqrt(std::max(seconds, 0.f) / timeSpan);
}

float EnvHandles::levelToY(float level) const
{
    // Level 0 sits on the bottom line y0 and level 1 at y0 - h, as screen y grows downward.
    return y0 - level * h;
}

void EnvHandles::layout(float l, float t, float r, float b)
{
    x0 = l + CurveHandles::kMargin;
    y0 = b - CurveHandles::kMargin;
    w = r - l - 2.f * CurveHandles::kMargin;
    h = b - t - 2.f * CurveHandles::kMargin;
    path.clear();
    if (!envParams)
        return;
    const Param* env = envParams;
    // Attack alone is divided by 1000, matching drag, which writes it as seconds times 1000.
    float attack = eff(env[ADSR::kAttack]) / 1000.f;
    float decay = eff(env[ADSR::kDecay]);
    float release = eff(env[ADSR::kRelease]);
    // Each corner's time is the sum of the stages before it, so a longer attack shifts every later
    // corner right.
    pointHandles[0] = {timeToX(0.f), levelToY(eff(env[ADSR::kInitial]))};
    pointHandles[1] = {timeToX(attack), levelToY(1.f)};
    pointHandles[2] = {timeToX(attack + decay), levelToY(eff(env[ADSR::kSustain]))};
    pointHandles[3] = {timeToX(attack + decay + release), levelToY(0.f)};
    path.push_back(pointHandles[0]);
    for (int s = 0; s < 3; ++s)
        shapeHandles[s] = appendBentSegment(path, pointHandles[s], pointHandles[s + 1],
                                            eff(env[ADSR::kAttackShape + s]));
}

int EnvHandles::press(float x, float y)
{
    if (!envParams)
        return selectedHandle;
    // Only handles nearer than kHitRadius count; bends are tried first, so on an exact tie a bend
    // wins.
    float best = CurveHandles::kHitRadius;
    int candidate = -1;
    auto consider = [&](Pt p, int id) {
        float d = std::hypot(p.x - x, p.y - y);
        if (d < best) {
            best = d;
            candidate = id;
        }
    };
    for (int s = 0; s < 3; ++s)
        consider(shapeHandles[s], kFirstBend + s);
    for (int p = 0; p < 4; ++p)
        consider(pointHandles[p], p);
    if (candidate >= 0)
        selectedHandle = candidate;
    return selectedHandle;
}

bool EnvHandles::drag(float dx, float dy)
{
    if (!envParams || selectedHandle < 0)
        return false;
    Param* env = envParams;
    if (selectedHandle >= kFirstBend) {
        int s = selectedHandle - kFirstBend;
        if (s > 2)
            return false;
        // The middle of the segment follows the pointer: the attack rises, decay and release fall.
        float k = s == 0 ? -0.01f : 0.01f;
        Param& shape = env[ADSR::kAttackShape + s];
        // k = -0.01 for the attack: dragging up 50 points (dy = -50) raises its shape by 0.5,
        // while the same drag lowers a decay or release shape by 0.5.
        shape.setVal(std::clamp(eff(shape) + dy * k, -1.f, 1.f));
        return true;
    }
    if (selectedHandle > 3 || w <= 0.f || h <= 0.f)
        return false;
    Pt& handle = pointHandles[selectedHandle];
    float px = handle.x + dx, py = handle.y + dy;
    // u is unbounded on the right; squaring it undoes the square-root axis, e.g. u = 0.5 with
    // timeSpan 25 gives t = 6.25 s.
    float u = std::max((px - x0) / w, 0.f);
    float v = std::clamp((y0 - py) / h, 0.f, 1.f);
    float t = u * u * timeSpan;
    handle = {x0 + u * w, y0 - v * h};
    // Attack is read before the switch, so every case sees the value from before this drag.
    float attack = eff(env[ADSR::kAttack]) / 1000.f;
    switch (selectedHandle) {
    case 0:
        env[ADSR::kInitial].setVal(v);
        break;
    case 1:
        env[ADSR::kAttack].setVal(t * 1000.f);
        break;
    case 2:
        // Decay and release are stored as differences from the earlier corners' times, so dragging
        // a corner left of its predecessor gives a negative value here.
        env[ADSR::kDecay].setVal(t - attack);
        env[ADSR::kSustain].setVal(v);
        break;
    default:
        env[ADSR::kRelease].setVal(t - attack - eff(env[ADSR::kDecay]));
        break;
    }
    return true;
}

void EnvHandles::addCursorFromADSR(const ADSR& state)
{
    float phase = state.phase;
    // !(phase >= 0) also rejects NaN; only phases in [0, 4) place a dot.
    if (!envParams || !(phase >= 0.f) || phase >= 4.f)
        return;
    int stage = (int)phase;
    // Stage 3 reuses the segment from corner 2 to 3, as there is no corner 4; phase 1.5 sits
    // halfway between corners 1 and 2 in x, while y comes from ADSR::get.
    int a = stage == 3 ? 2 : stage;
    float x = pointHandles[a].x + (pointHandles[a + 1].x - pointHandles[a].x) * (phase - (float)stage);
    float y = y0 - ADSR::get(phase, envParams) * h;
    cursors.push_back({x, y});
}
