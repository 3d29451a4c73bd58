// Voice frames: every control tick each pad renders its next 64-sample frame from its sounding
// voices, as noise bands and bins (kit) or oscillator partials (synth track). Audio thread.
#include <algorithm>
#include <cmath>

#include "engine/BandSynth.h"
#include "engine/EngineRandom.h"
#include "engine/SynthTables.h"

namespace
{

using Complex = BandSynth::Complex;

inline float sq(float x) { return x * x; }
inline float frac(float x) { return x - std::floor(x); }

// Polynomial e^(2 pi i x) over the fractional part of x.
inline Complex phasor(float x)
{
    const float t = x - std::floor(x);
    const float q = 4 * t * (1 - t);
    const float c = 1 - q * q * (1.47310531f + 0.526894689f * q * q);
    const float s = (0.5f - t) * q * (3.32024693f + q * (1.78518045f + 1.20803988f * q));
    return Complex(c, s);
}

inline Complex cmul(Complex a, Complex b)
{
    return Complex(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

inline Complex cscale(Complex a, float s) { return Complex(a.real() * s, a.imag() * s); }
inline Complex cadd(Complex a, Complex b) { return Complex(a.real() + b.real(), a.imag() + b.imag()); }
inline float cabs2(Complex a) { return a.real() * a.real() + a.imag() * a.imag(); }

// Smoothstep g^2 (3 - 2g).
inline float smooth(float g) { return g * g * (3 - 2 * g); }

} // namespace

void BandSynth::renderPadFrame(int k, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    const bool hasSound = pad.sound.a.enabled > 0 || pad.sound.b.enabled > 0;
    if (!hasSound)
    {
        // Both layers off: the voices end here, so they cannot resume mid-sound later.
        for (int v = 0; v < pad.numVoices; ++v)
            pad.voices[v].state = 0;
        pad.numVoices = 0;
    }
    else
    {
        int visited = 0;
        for (int v = 0; v < pad.numVoices; ++v)
        {
            Vox& vox = pad.voices[v];
            if (vox.state == 0 || vox.pad < 0 || vox.pad >= kNumPads)
                continue;
            voiceFrame(k, vox, visited == 0, ctx);
            ++visited;
        }
        if (visited > 0)
        {
            Complex* bands[1] = {temps.bandVals[0].data()};
            Complex* bins[1] = {temps.binVals[0].data()};
            pad.synth->addBands(tabs.bandBin.data(), tabs.bandWeightLo.data(), tabs.bandWeightHi.data(), bands,
                                tabs.numBands, 1);
            pad.synth->addBins(bins, tabs.firstBin, tabs.numBins, 1);
        }
    }
    pad.synth->processFrame(1);
    while (pad.numVoices > 0 && pad.voices[pad.numVoices - 1].state == 0)
        --pad.numVoices;
}

void BandSynth::voiceFrame(int k, Vox& vx, bool firstVisited, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    const int synthTrack = (int)pv(kSynthTrack);
    const bool synthMode = synthTrack >= 0;

    // While a synth track is set, notes reach only that pad: held voices elsewhere are released.
    if (synthMode && k != synthTrack && vx.state == 1)
        releaseVoice(vx);

    mods.process(vx.mod, ctx.frameTime, ctx.beatsPerTick, ctx.songPos, &globalMod, vx.fresh != 0);
    applyModulationForVoice(&vx);

    if (firstVisited)
    {
        std::fill(temps.bandVals[0].begin(), temps.bandVals[0].end(), Complex(0, 0));
        std::fill(temps.binVals[0].begin(), temps.binVals[0].end(), Complex(0, 0));
    }

    if (vx.state == 2)
    {
        const float inc = ctx.frameTime / (tv(k, kRelease) + 0.00001f);
        vx.releaseProgress += inc;
        vx.damping += sq(tv(k, kDamping) * 0.01f) * inc;
    }
    const float rp = vx.releaseProgress;

    // Morph weight between the layers, by which of them hold sounds.
    const float T = tv(k, kTransform) * 0.01f;
    const bool hasA = pad.sound.a.enabled > 0;
    const bool hasB = pad.sound.b.enabled > 0;
    const float w = T < 0 ? 1.f : std::fabs(std::min(T, 1.f) - 1);
    float mix = hasB ? 1 - (hasA ? w : 0.f) : 0.f;

    const int model = (int)tv(k, kModel);
    float C = tv(k, kContrast) * 0.01f;

    GridGram* A = &pad.ringA[pad.ringCountA.load(std::memory_order_acquire) % 4];
    GridGram* B = &pad.ringB[pad.ringCountB.load(std::memory_order_acquire) % 4];

    const bool wasFresh = vx.fresh != 0;
    if (wasFresh)
    {
        vx.reader.setVelocityModel(model - 4);
        float cv = 0;
        pad.velocityCurve.interpolateX(vx.velocity, &cv);
        vx.curvedVelocity = cv;
        vx.velocityGain = std::pow(vx.velocity * 127 / 100, tv(k, kDynamics) / 100);
        vx.reader.init(A, B, mix, vx.curvedVelocity, vx.velocityGain);
        vx.fresh = 0;
        const float seedMode = tv(k, kSeedMode);
        if (seedMode > 0)
            vx.noiseSeed = (uint32_t)(int)tv(k, kSeed);
        if (vx.tonal)
        {
            std::fill(vx.phaseA, vx.phaseA + kMaxPartials, 0.f);
            if (seedMode > 0.5f)
            {
                const float u = params[(size_t)(k * kParamsPerTrack + kSeed)].convertValToUnit(tv(k, kSeed));
                const float c1 = 0.5f * sq(std::max(u - 0.5f, 0.f));
                const float c0 = u / (u + 1);
                for (int i = 0; i < kMaxPartials; ++i)
                    vx.phaseB[i] = (c1 * (float)i + c0) * (float)i;
            }
        }
    }
    else
    {
        // A sounding voice follows the latest published sounds; its reading position stays.
        vx.reader.setBlobs(A, B);
    }

    const float Tt = std::max(std::max(A->tailPos, B->tailPos), -999.f);
    if (Tt < 1 || (Tt < 95 && vx.reader.gridPos > Tt + 1))
    {
        vx.state = 0;
        return;
    }

    C = std::clamp(C, -1.f, 1.f);
    const float g2 = (1 - rp) * (1 - rp);
    float ts = std::max(tv(k, kTimescale), 0.01f);

    const float cv = vx.curvedVelocity;
    if (model == 1)
    {
        // The velocity only moves between two sounds: with one layer the mix stays on it.
        if (hasA && hasB)
            mix = std::clamp(mix + 2 * cv - 1, 0.f, 1.f);
    }
    else if (model == 2)
    {
        // Floor after scaling: a curved velocity of 0 would stop the reader for good.
        ts = std::max(ts * 2 * cv, 0.01f);
    }
    else if (model == 3)
    {
        C = std::clamp(C + 2 * cv - 1, -1.f, 1.f);
    }

    const float shift = std::clamp(tv(k, kFrequency) / 40, -64.f, 64.f);
    const float Dc = std::clamp(tv(k, kDensity) * 0.01f, -1.f, 1.f);
    const float filter = std::clamp(tv(k, kFilter) / 100, -1.f, 1.f);
    const float sustainGridPos = vx.tonal ? GridGram::secondToGridPos(pv(kSustainPos)) : 0.f;

    bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);
    while (vx.bandFrameCount < 3)
        bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);

    if (vx.tonal)
        tonalPath(pad, vx, Dc);
    else
        noisePath(vx, Dc, wasFresh);

    vx.age += ctx.frameTime;
    if (vx.releaseProgress > 1 || g2 * vx.reader.tailLevel < 0.00001f)
        vx.state = 0;
}

void BandSynth::bandFrame(Vox& vx, const FrameContext& /*ctx*/, float mix, float shift, float contrast,
                          float ts, float g2, float rp, float F, float sustainGridPos)
{
    float* frame = vx.bandFrames[vx.bandFramePos];
    float* band = frame + 1;

    // Grid frames are 64 samples at 44100 Hz; the attack (below position 5) keeps its speed.
    const float gridPos = vx.reader.gridPos;
    const float step = gridPos < 0.9f ? 1.f : 44100.f / sampleRate;
    const float w = std::clamp((gridPos - 5) * 0.1f, 0.f, 1.f);
    float adv = std::max((1 + w * (1 / ts - 1)) * step, 0.001f);
    if (vx.tonal && vx.state == 1 && gridPos >= sustainGridPos)
        adv = 0; // a held synth note stops at the sustain position

    vx.reader.mix = mix;
    vx.reader.bandShift = shift;
    vx.reader.contrast = contrast;
    vx.reader.getBandAmps(adv, band);

    if (rp != 0 || vx.damping > 0)
        for (int j = 0; j < 80; ++j)
        {
            const float d = 2 * vx.damping * (float)j;
            band[j] *= g2 / (1 + d * d * d);
        }

    if (F > 0.00001f)
    {
        const float x = 60 * F - 20;
        const int lo = std::clamp((int)(x + 1), 0, 80);
        const int hi = std::min((int)(x + 20), 80);
        for (int j = lo; j < hi; ++j)
            band[j] *= smooth(((float)j - x) / 20);
        for (int j = 0; j < lo; ++j)
            band[j] = 0;
    }
    else if (F < -0.00001f)
    {
        const float x = 80 * (F + 1);
        const int lo = std::max((int)(x + 1), 0);
        const int hi = std::min((int)(x + 20), 80);
        for (int j = lo; j < hi; ++j)
            band[j] *= smooth(1 - ((float)j - x) / 20);
        for (int j = std::max(hi, 0); j < 80; ++j)
            band[j] = 0;
    }

    frame[0] = std::max(0.8f * band[0], 1.5f * band[0] - 0.5f * band[1]);
    frame[81] = std::max(0.8f * band[79], 1.5f * band[79] - 0.5f * band[78]);

    vx.bandFrameCount = std::min(vx.bandFrameCount, 3) + 1;
    vx.bandFramePos = (vx.bandFramePos + 1) % 4;
}

void BandSynth::noisePath(Vox& vx, float Dc, bool wasFresh)
{
    using namespace PulGarConstants;
    const int NB = tabs.numBands, NBins = tabs.numBins, N = tabs.numBandsBins;
    // Newest, middle and oldest band frames; index -1 and 80 are the guards.
    const float* Nf = vx.bandFrames[(vx.bandFramePos + 3) % 4] + 1;
    const float* M = vx.bandFrames[(vx.bandFramePos + 2) % 4] + 1;
    const float* O = vx.bandFrames[(vx.bandFramePos + 1) % 4] + 1;

    float fSharp[80], tSharp[80], sharp[80], cen[80], lag[80];
    for (int n = 0; n < 79; ++n)
    {
        const float lo = O[n - 1] + M[n - 1];
        const float mid = O[n] + M[n];
        const float hi = O[n + 1] + M[n + 1];
        const float S = lo + mid + hi + 1e-30f;
        const float dF = std::fabs(lo - hi) / S;
        const float mF = mid / S;
        fSharp[n] = std::max(2.81520319f * dF * dF + 3.03080916f * (mF * mF - 0.112f) + 3.89799356f * (mF - 0.333f) +
                                 k_fSharpBias[n],
                             0.f);
        const float slopeF = (hi - lo) / (1.02607799f * mid + 0.424941808f * (lo + hi) + 1e-30f);
        const float tO = O[n] + O[n + 1], tM = M[n] + M[n + 1], tN = Nf[n] + Nf[n + 1];
        const float U = tO + tM + tN + 1e-30f;
        const float dT = std::fabs(tO - tN) / U;
        const float mT = tM / U;
        tSharp[n] = std::max((2.59115767f * dT * dT + 1.83809173f * (mT * mT - 0.112f) + 3.5223093f * (mT - 0.333f)) *
                                 k_tSharpScale[n],
                             0.f);
        const float slopeT = (tN - tO) / (1.1453495f * tM + 0.517419934f * (tO + tN) + 1e-30f);
        sharp[n] = std::min(fSharp[n] + tSharp[n], 1.f);
        const float* q = tabs.bandQuad[n];
        cen[n] = q[0] + q[1] * slopeF + q[2] * (slopeF * slopeF);
        lag[n] = slopeT * k_lagScale[n] * (-0.25f);
    }
    fSharp[79] = fSharp[78];
    tSharp[79] = tSharp[78];
    sharp[79] = sharp[78];
    lag[79] = 0;
    cen[79] = 0;

    // Noise: a window of the band-noise table at a pseudo-random offset.
    vx.noiseSeed = vx.noiseSeed * 1664525u + 1013904223u;
    const uint32_t off = vx.noiseSeed % (uint32_t)(2048 - N);
    Complex* noise = vx.bandNoise.data();
    if (wasFresh)
    {
        std::copy(noiseSpec.begin(), noiseSpec.begin() + N, noise);
    }
    else
    {
        for (int j = 0; j < NB; ++j)
            noise[j] = cadd(cmul(noise[j], tabs.noiseRot[j]), cscale(kBandNoiseTab[off + j], tabs.noiseGain[j]));
        for (int i = 0; i < NBins; ++i)
            noise[NB + i] = kBandNoiseTab[off + NB + i];
    }

    float* fWeight = temps.fWeight.data();
    float* tWeight = temps.tWeight.data();
    float* centre = temps.centre.data();
    float* power = temps.power.data();
    float* noiseMix = temps.noiseMix.data();
    float* lagPow = temps.lagPow.data();
    float* acc = temps.smoothAcc.data();
    Complex* lagRot = temps.lagRot.data();
    const float mixBias = 1 + std::min(Dc, 0.f);
    const float absDc = std::fabs(Dc);

    for (int j = 0; j < NB; ++j)
    {
        power[j] = M[j];
        noiseMix[j] = sharp[j] * (absDc - 1) + mixBias;
        fWeight[j] = sq(std::max(fSharp[j] + 0.3f, 0.2f));
        tWeight[j] = sq(std::max(tSharp[j] + 0.4f, 0.2f));
        lag[j] = lag[j] - std::floor(lag[j]);
        lagRot[j] = phasor(lag[j]);
        centre[j] = cen[j];
    }

    std::fill(power + NB, power + N, 0.f);
    for (int i = 0; i < NBins; ++i)
    {
        const int m = NB + i;
        const BinRec& rec = tabs.binRecs[i];
        const int j = rec.band;
        auto at = [&](const float* V) { return V[j] * rec.wLow + V[j + 1] * rec.wHigh; };
        const float fS = at(fSharp), tS = at(tSharp), sh = at(sharp), ce = at(cen), lg = at(lag);
        tWeight[m] = sq(std::max(tS + 0.4f, 0.2f));
        fWeight[m] = sq(std::max(fS + 0.3f, 0.2f));
        centre[m] = ce;
        noiseMix[m] = sh * (absDc - 1) + mixBias;
        lagRot[m] = phasor(lg);

        // A peaked band region moves its bin power toward the bins at its energy centre.
        const float p = at(M) * rec.gain;
        const float binPos = (float)(tabs.firstBin + i) / 4;
        const float c = std::min(std::max(fS, 0.f) * std::max((std::fabs(ce - binPos) - 0.4f) * 5, 0.f), 1.f);
        if (c > 1e-9f)
        {
            const float q = std::min(4 * ce - (float)tabs.firstBin, (float)NBins - 1.001f) + (float)NB;
            const int r = std::max((int)q, 0);
            const float f = q - (float)r;
            power[r] += (1 - f) * c * p;
            power[r + 1] += f * c * p;
            power[m] += (1 - c) * p;
        }
        else
        {
            power[m] += p;
        }
    }

    // Every band and bin turns its phase by its centre frequency per frame.
    Complex* z = vx.bandState.data();
    for (int m = 0; m < N; ++m)
    {
        lagPow[m] = cabs2(lagRot[m]);
        centre[m] = frac(centre[m]);
        z[m] = cmul(z[m], phasor(centre[m]));
        fWeight[m] *= std::min(1e20f * cabs2(z[m]) + 0.001f, 1.f);
        z[m] = cadd(z[m], Complex(1e-30f, 1e-10f));
    }

    // Smoothing across frequency: time-sharp bands pull their neighbours into phase, each step
    // turned by the lag phasor, which lines up the phases of a transient.
    {
        const float* a = fWeight;
        const float* b = tWeight;
        z[0] = cscale(z[0], a[0]);
        acc[0] = a[0];
        for (int m = 0; m + 1 < N; ++m)
        {
            const float d = lagPow[m] * b[m] + acc[m] + 1e-30f;
            const float g = b[m] / d;
            acc[m + 1] = acc[m] * g + a[m + 1];
            z[m + 1] = cadd(cscale(z[m + 1], a[m + 1]), cscale(cmul(lagRot[m], z[m]), g));
        }
        z[N - 1] = cscale(z[N - 1], 1 / (acc[N - 1] + 1e-30f));
        for (int m = N - 2; m >= 0; --m)
        {
            const float d = lagPow[m] * b[m] + acc[m] + 1e-30f;
            const Complex back = cmul(std::conj(lagRot[m]), z[m + 1]);
            z[m] = cscale(cadd(z[m], cscale(back, b[m])), 1 / d);
        }
    }

    const float kd = std::sqrt(1 - sq(std::max(Dc, 0.f)));
    Complex* bandVals = temps.bandVals[0].data();
    Complex* binVals = temps.binVals[0].data();
    for (int m = 0; m < N; ++m)
    {
        const float p = power[m];
        const float s = noiseMix[m];
        const float mag = std::sqrt(cabs2(z[m]));
        const float g = p * (1 + s) * kd / (mag + s * p + 1e-30f);
        z[m] = cadd(cscale(z[m], g), cscale(noise[m], s * p));
    }
    for (int j = 0; j < NB; ++j)
        bandVals[j] = cadd(bandVals[j], z[j]);
    for (int i = 0; i < NBins; ++i)
        binVals[i] = cadd(binVals[i], z[NB + i]);
}

void BandSynth::tonalPath(Pad& pad, Vox& vx, float Dc)
{
    const float frameTime = 64.f / sampleRate;
    const float* M = vx.bandFrames[(vx.bandFramePos + 2) % 4] + 1;

    const float bend = channelOf(vx).pitchBend;
    const float range = bend > 0 ? pv(kPitchbendUp) : pv(kPitchbendDown);
    const float glide = pv(kGlideTime) / 1000;
    vx.glidePitch += ((float)vx.note - vx.glidePitch) * frameTime / std::max(glide, frameTime);
    const float f0 = 440 * std::exp2((pv(kDetune) / 100 + vx.glidePitch + std::fabs(bend) * range - 69) / 12);

    const float s = pv(kStretch) / 100;
    const float kS = 0.1f * s * std::fabs(s);
    const float f1 = f0 / std::max(1 + kS, 0.5f);
    const int limit = kS < -1.f / 512 ? std::min((int)(-1 / kS), kMaxPartials) : kMaxPartials;

    const int osc = std::clamp((int)pv(kOscillator), 0, 11);
    const float fMax = std::min(0.46f * sampleRate, kBandHzPad[84]);
    const float fE = 261.62f * std::pow(f1 / 261.62f, std::max(1 - pv(kKeyTrack) / 100, 0.f));

    const float ampScale = 0.5f * std::sqrt(f1);
    const float h = 0.5f * 64 / sampleRate;
    const float dens = 0.7f * (Dc + 1);
    const float K = std::max(1 - 0.7f * dens, 0.f);
    const float uni = std::max(pv(kUnison), 1.f) / 1200 * h;
    const float r = EngineRandom::randUnit();
    const float uniB = (2 * r + 0.5f) * uni;

    float freqs[kMaxPartials];
    Complex amps[kMaxPartials];
    const float* steps = Osc::stepTabs[osc];
    const float* ampTab = Osc::ampTabs[osc];
    float Fe = 0, Fp = 0;
    int q = -1;
    int n = 0;
    for (int i = 0; i < limit; ++i)
    {
        const float mult = ((float)i * kS + 1) * steps[i];
        Fe += mult * fE;
        Fp += mult * f1;
        if (Fp > fMax || Fe > fMax)
            break;

        while (q < 79 && !(Fe <= kBandHzPad[q + 5]))
            ++q;
        const float t = (Fe - kBandHzPad[q + 4]) * kInvStepHzPad[q + 4];
        const float amp = ampTab[i] * ampScale * ((1 - t) * M[q] + t * M[q + 1]);

        const float d = Fp * h;
        const float xA = frac(vx.phaseA[i] + d);
        const float xB = frac(vx.phaseB[i] + uni * Fp / (uniB * Fp + 1));
        vx.phaseB[i] = xB;
        vx.phaseA[i] = xA + d; // the phase used is mid-frame's; the stored one runs on by the other half

        const float u = dens * 20.78f * xB * (xB - 0.5f) * (xB - 1);
        amps[n] = cscale(cmul(phasor(xA), Complex(u, -K)), amp);
        freqs[n] = Fp;
        ++n;
    }
    pad.synth->addFastHarms(freqs, amps, n, 0);
}

void BandSynth::applyModulationForVoice(Vox* vx)
{
    auto clearVoiceSums = [&](const std::vector<int>& ids) {
        for (int id : ids)
        {
            Param& p = params[(size_t)id];
            if (p.voiceModSum != 0 || std::isnan(p.voiceModSum))
            {
                p.voiceModSum = 0;
                p.applyMod();
            }
        }
    };
    const int padIndex = vx->pad;
    if (padIndex >= 0)
        clearVoiceSums(trackModTargets[padIndex]);
    const Modulators::Chains chains = *mods.getModChainsForChan(padIndex);
    clearVoiceSums(sharedModTargets);

    const MidiChannel& ch = channelOf(*vx);
    float scalers[6];
    scalers[0] = 1;
    scalers[1] = vx->velocity;
    scalers[2] = ch.modWheel;
    scalers[3] = ch.pitchBend;
    scalers[4] = vx->aftertouch + ch.pressure;
    scalers[5] = vx->tonal ? ((float)vx->note / 12 - 3) * 0.5f : (float)(vx->note / 12 - 2) * 0.25f;

    for (int i = 0; i < chains.count; ++i)
    {
        const ModChain& chain = chains.chains[i];
        int target = chain.targetParam;
        if (target >= kGlobalFirst && target < kGlobalFirst + 6)
            target = padIndex * kParamsPerTrack + s_globalToTrackMap[target - kGlobalFirst];
        // A voice modulates only its own track: another pad's mixing must not pump with its hits.
        if (target < kNumPads * kParamsPerTrack && target / kParamsPerTrack != padIndex)
            continue;
        const int scaler = std::clamp(chain.scaler, 0, 5);
        const float value =
            chain.amount * scalers[scaler] * mods.getValForModSource(vx->mod, (Modulators::ModSourceId)chain.source);
        params[(size_t)target].addVoiceMod(value);
    }

    if (padIndex >= 0)
        for (int id : trackModTargets[padIndex])
            params[(size_t)id].applyMod();
    for (int id : sharedModTargets)
        params[(size_t)id].applyMod();
}
