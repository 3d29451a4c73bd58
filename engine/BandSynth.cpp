/*
 * Drives a bank of pads, each with its own 256-point overlap-add synthesiser (hop 64) and a fixed
 * set of voices. init derives every rate-dependent table: quadratic band centres, the split
 * between bands written as two-bin values and bins written one by one, noise filter poles and a
 * fixed noise spectrum. It also sizes the scratch buffers, builds the pad synthesisers,
 * re-initialises installed effects on a rate change and ends with reset, which seeds each voice.
 * Note input maps a note to a pad, takes a free voice or steals the oldest, and restarts or glides
 * it. MIDI controller values are stored per channel and read back through channelOf.
 */
#include "engine/BandSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/FxBase.h"
#include "effects/FxLists.h"
#include "foundation/FFTObject.h"
#include "engine/EngineRandom.h"
#include "engine/SynthTables.h"
#include "model/AnalysisTables.h"

namespace
{

// The synthesis window of every pad synthesiser, indices 0..128; the rest mirrors about 128.
// Four copies spaced 64 apart sum to a constant within 0.02 %.
constexpr float kSynthWindowHalf[129] = {
    0.f, 4.591006e-06f, 2.111216e-05f, 5.158575e-05f, 9.732526e-05f, 0.0001594f, 0.0002387661f,
    0.0003363256f, 0.000452958f, 0.0005895391f, 0.0007469521f, 0.0009260944f, 0.001127882f,
    0.001353249f, 0.001603153f, 0.001878568f, 0.002180487f, 0.002509918f, 0.00286788f,
    0.003255403f, 0.003673522f, 0.004123271f, 0.004605685f, 0.00512179f, 0.005672602f,
    0.006259123f, 0.006882336f, 0.007543199f, 0.008242645f, 0.008981575f, 0.009760856f,
    0.01058132f, 0.01144374f, 0.01234887f, 0.0132974f, 0.01428997f, 0.01532716f, 0.0164095f,
    0.01753746f, 0.01871145f, 0.0199318f, 0.02119878f, 0.02251262f, 0.02387342f, 0.02528127f,
    0.02673613f, 0.02823794f, 0.02978651f, 0.03138162f, 0.03302293f, 0.03471006f, 0.03644252f,
    0.03821976f, 0.04004115f, 0.04190596f, 0.0438134f, 0.04576261f, 0.04775262f, 0.04978241f,
    0.05185086f, 0.05395681f, 0.05609898f, 0.05827606f, 0.06048663f, 0.06272922f, 0.06500228f,
    0.06730421f, 0.06963333f, 0.0719879f, 0.07436611f, 0.07676611f, 0.07918598f, 0.08162375f,
    0.08407739f, 0.08654483f, 0.08902396f, 0.09151261f, 0.09400856f, 0.09650961f, 0.09901346f,
    0.1015178f, 0.1040203f, 0.1065186f, 0.1090104f, 0.1114931f, 0.1139645f, 0.1164221f,
    0.1188634f, 0.1212861f, 0.1236876f, 0.1260656f, 0.1284177f, 0.1307413f, 0.1330342f,
    0.1352938f, 0.1375179f, 0.1397041f, 0.1418501f, 0.1439537f, 0.1460124f, 0.1480242f,
    0.1499869f, 0.1518984f, 0.1537565f, 0.1555592f, 0.1573046f, 0.1589907f, 0.1606157f,
    0.1621778f, 0.1636752f, 0.1651063f, 0.1664694f, 0.1677631f, 0.1689859f, 0.1701364f,
    0.1712133f, 0.1722154f, 0.1731416f, 0.1739909f, 0.1747622f, 0.1754546f, 0.1760675f,
    0.1766001f, 0.1770518f, 0.177422f, 0.1777105f, 0.1779167f, 0.1780405f, 0.1780819f};

constexpr uint32_t kLcgMul = 1664525u;
constexpr uint32_t kLcgAdd = 1013904223u;

inline float sq(float x) { return x * x; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

BandSynth::Vox::Vox()
{
    std::memset(bandFrames, 0, sizeof(bandFrames));
    std::memset(phaseA, 0, sizeof(phaseA));
    std::memset(phaseB, 0, sizeof(phaseB));
}

float BandSynth::Vox::getLevel() const
{
    // State 0 is a free voice. Otherwise the level falls with the square of the remaining release:
    // progress 0.5 leaves a quarter of the tail level.
    if (relaxedLoad(state) == 0)
        return 0;
    const float g = 1 - relaxedLoad(releaseProgress);
    return g * g * relaxedLoad(reader.tailLevel);
}

BandSynth::Pad::Pad() : velocityCurve(2)
{
    // A straight curve through (0, 0) and (1, 1); prepare runs only after both points and the
    // count are set.
    velocityCurve.points[0] = {0.f, 0.f, 0.f};
    velocityCurve.points[1] = {1.f, 1.f, 0.f};
    velocityCurve.numPoints = 2;
    velocityCurve.prepare();
}

// ---------------------------------------------------------------------------------------------
// Construction

BandSynth::BandSynth()
{
    ensureSynthTables();
    setupFx();
    lfoShapes.assign(4, LFOData(64));
    // Params is sized from the category count before defineEngineParams fills it.
    params.resize((size_t)cats.count());
    defineEngineParams(params, cats, lfoShapes, mods, trackModTargets, sharedModTargets, hostParams);
}

BandSynth::~BandSynth()
{
    // Slot effects go first, main 2 down to send 1, before the Params they point into.
    for (int s = kNumFxSlots - 1; s >= 0; --s)
    {
        delete fxSlots[s].fx;
        fxSlots[s].fx = nullptr;
    }
}

float BandSynth::currentSecondsPerFrameStep() const
{
    // Reads pad 0's synthesiser, which init creates, so this is valid only after init: 64 / 48000
    // gives about 1.33 ms.
    return (float)pads[0].synth->hop / sampleRate;
}

void BandSynth::resetParams()
{
    for (Param& p : params)
        p.setVal(p.defaultValue);
}

float BandSynth::veloToAmp(float velocity, float amount)
{
    // Velocity 100/127 always gives 1. With amount up to 1, a rises linearly and reaches 1 +
    // amount at velocity 127/127. An amount above 1 adds the factor (a - 1)(amount - 1) + 1:
    // velocity 1 with amount 2 gives a = 2 and 2 x 2 = 4.
    const float a = (velocity - 100.f / 127.f) * std::min(amount, 1.f) / (27.f / 127.f) + 1;
    return a * ((a - 1) * std::max(amount - 1, 0.f) + 1);
}

float BandSynth::mfDist(const std::vector<std::vector<float>>& A, const std::vector<std::vector<float>>& B)
{
    float diff = 0, sa = 0, sb = 0;
    for (size_t r = 0; r < A.size() && r < B.size(); ++r)
        for (size_t i = 0; i < A[r].size() && i < B[r].size(); ++i)
        {
            diff += sq(B[r][i] - A[r][i]);
            sa += sq(A[r][i]);
            sb += sq(B[r][i]);
        }
    // The root of the summed squared difference over the larger of the two energies; only rows and
    // elements present in both are compared.
    return std::sqrt(diff / std::max(sa, sb));
}

// ---------------------------------------------------------------------------------------------
// Set-up

void BandSynth::init(float R, int seed)
{
    using namespace PulGarConstants;
    // Kept so that effects are re-initialised further down only when the rate actually changes.
    const float previousRate = sampleRate;
    sampleRate = R;
    tempo = 120;
    songPos = -100;
    hostPlaying = false;

    // Band centres as quadratics in cycles per frame, for the energy-centre estimate.
    float y[80], quadC[80], quadB[80], quadA[80];
    for (int k = 0; k < 80; ++k)
        y[k] = k_bandHz[k] * 64.f / R;
    for (int k = 0; k < 80; ++k)
    {
        float a, b, c;
        // Each band gets c + b x + a x^2 through three neighbouring centres: x = -1, 0, 1 inside
        // the table, x = 0, 1, 2 for band 0 and x = -2, -1, 0 for band 79, so each end fits its
        // nearest three points.
        if (k == 0)
        {
            a = (y[0] - 2 * y[1] + y[2]) / 2;
            b = (y[1] - y[0]) - a;
            c = y[0];
        }
        else if (k == 79)
        {
            a = (y[77] - 2 * y[78] + y[79]) / 2;
            b = 3 * a + (y[78] - y[77]);
            c = y[79];
        }
        else
        {
            a = (y[k - 1] - 2 * y[k] + y[k + 1]) / 2;
            b = (y[k + 1] - y[k - 1]) / 2;
            c = y[k];
        }
        tabs.bandQuad[k][0] = quadC[k] = c;
        tabs.bandQuad[k][1] = quadB[k] = b;
        tabs.bandQuad[k][2] = quadA[k] = a;
    }
    voice::fillBandConsts(bandConsts, bandConstRows, quadC, quadB, quadA, k_fSharpBias, k_tSharpScale, k_lagScale);

    // Narrow low bands are written as band values over two bins, the rest bin by bin.
    int nb = 0;
    // Counts the leading bands that are narrower than 1.3 bins of R/256 and lie below Nyquist: at
    // 48000 Hz a bin is 187.5 Hz, so the step limit is 243.75 Hz.
    while (nb < 80 && k_stepHz[nb] < 1.3f * R / 256 && k_bandHz[nb] < R / 2)
        ++nb;
    // Capped at 128, half of the 256-point frame.
    const int binEnd = std::min((int)(21122.217f * 256 / R), 128);
    tabs.numBands = nb;
    if (nb == 80)
    {
        tabs.firstBin = binEnd;
        tabs.numBins = 0;
    }
    else
    {
        // The rounded bin of the first band not written as band values; the bin-by-bin part runs
        // from there up to binEnd.
        tabs.firstBin = (int)(k_bandHz[nb] * 256 / R + 0.5f);
        tabs.numBins = std::max(binEnd - tabs.firstBin, 0);
    }
    tabs.numBandsBins = tabs.numBands + tabs.numBins;
    const int NB = tabs.numBands, NBB = tabs.numBandsBins;

    tabs.bandBin.assign(NB, 0);
    tabs.bandWeightLo.assign(NB, 0);
    tabs.bandWeightHi.assign(NB, 0);
    tabs.bandPhaseInc.assign(NB, 0);
    tabs.bandWidthInc.assign(NB, 0);
    tabs.noiseGain.assign(2 * NB, 0);
    tabs.noiseRotRe.assign(2 * NB, 0);
    tabs.noiseRotIm.assign(2 * NB, 0);
    for (int b = 0; b < NB; ++b)
    {
        // p is the band's fractional bin. At u = 0 the whole weight goes to the lower bin (the
        // upper weight is 0); at u = 0.5 each bin gets 0.5814 x g. g is 1 for a band exactly one
        // bin wide and smaller for narrower bands.
        const float p = k_bandHz[b] * 256 / R;
        tabs.bandBin[b] = (int)p;
        const float u = p - (float)tabs.bandBin[b];
        const float v = 1 - u;
        const float g = std::pow(1 - 0.66f * (1 - k_stepHz[b] * 256 / R), 0.22f);
        tabs.bandWeightLo[b] = sq(1 - u * u * (0.9f + 0.1f * u)) * g;
        tabs.bandWeightHi[b] = sq(1 - v * v * (0.9f + 0.1f * v)) * g;
        // Both increments are in cycles per 64-sample hop.
        tabs.bandPhaseInc[b] = k_bandHz[b] * 64 / R;
        tabs.bandWidthInc[b] = k_stepHz[b] * 64 / R;
        // The pole radius shrinks as the band widens. The gain sqrt(1 - r^2) gives a one-pole
        // recursion of radius r the variance of its input.
        const float r = 0.5f * std::exp(-2 * (float)M_PI * k_stepHz[b] * 64 / R);
        tabs.noiseGain[2 * b] = tabs.noiseGain[2 * b + 1] = std::sqrt(1 - r * r);
        const float theta = k_bandHz[b] * 64 / R;
        const float t = theta - std::floor(theta);
        // The polynomial pair gives (1, 0) at t = 0 and (-1, 0) at t = 0.5; dividing by norm makes
        // the rotation's magnitude exactly r, whatever the pair's own length.
        const float q = 4 * t * (1 - t);
        const float c = 1 - q * q * (1.4731053f + 0.5268947f * q * q);
        const float s = (0.5f - t) * q * (3.3202469f + q * (1.7851804f + 1.2080399f * q));
        const float norm = std::sqrt(c * c + s * s);
        tabs.noiseRotRe[2 * b] = tabs.noiseRotRe[2 * b + 1] = r * c / norm;
        tabs.noiseRotIm[2 * b + 1] = r * s / norm;
        // The two entries of a band are conjugates, rotating in opposite directions.
        tabs.noiseRotIm[2 * b] = -tabs.noiseRotIm[2 * b + 1];
    }

    tabs.binRecs.assign(tabs.numBins, BinRec{});
    int j = NB >= 2 ? NB - 1 : 0;
    for (int i = 0; i < tabs.numBins; ++i)
    {
        const int n = tabs.firstBin + i;
        // Each bin's position is shifted by at most 0.3 bins along a sine of its index.
        const float position = (float)n + 0.3f * std::sin((0.01f * (float)i + 0.5f) * (float)i);
        const float F = position * R / 256;
        // j stops at 78, so j + 1 never passes band 79.
        while (j <= 77 && F > k_bandHz[j + 1])
            ++j;
        // t locates the bin between bands j and j + 1: t = 0.25 splits 0.75 / 0.25. For t above 1,
        // wLow is 0 and wHigh falls as 2 - t. The gain is 1 over the root of the interpolated band
        // step in bins.
        const float t = (F - k_bandHz[j]) / (k_bandHz[j + 1] - k_bandHz[j]);
        BinRec& rec = tabs.binRecs[i];
        rec.band = j;
        rec.wLow = std::max(1 - std::fabs(t), 0.f);
        rec.wHigh = std::max(1 - std::fabs(1 - t), 0.f);
        rec.gain = 1 / std::sqrt(((1 - t) * k_stepHz[j] + t * k_stepHz[j + 1]) * 256 / R);
    }
    tabs.binBands.resize(tabs.numBins);
    tabs.binWLow.resize(tabs.numBins);
    tabs.binWHigh.resize(tabs.numBins);
    tabs.binGain.resize(tabs.numBins);
    for (int i = 0; i < tabs.numBins; ++i)
    {
        const BinRec& rec = tabs.binRecs[i];
        tabs.binBands[i] = rec.band;
        tabs.binWLow[i] = rec.wLow;
        tabs.binWHigh[i] = rec.wHigh;
        tabs.binGain[i] = rec.gain;
    }
    // binColumns holds raw pointers into these four vectors, so resizing any of them afterwards
    // leaves it pointing at freed storage.
    tabs.binColumns = {tabs.binBands.data(), tabs.binWLow.data(), tabs.binWHigh.data(), tabs.binGain.data()};
    temps.sendBuf1.assign(128, 0.f);
    temps.sendBuf2.assign(128, 0.f);
    for (int c = 0; c < 2; ++c)
    {
        temps.bandVals[c].assign(NB, Complex(0, 0));
        temps.binVals[c].assign(tabs.numBins, Complex(0, 0));
    }
    temps.lagRot.assign(NBB, Complex(0, 0));
    // AddSynth's side-by-side frames need kSideBySideScratch x N floats, and N is 256 here.
    temps.fftLanes.assign((size_t)AddSynth::kSideBySideScratch * 256, 0.f);
    for (std::vector<float>& sums : temps.padSums)
        sums.assign(noiseSums.size(), 0.f);
    temps.sumLanes.assign((size_t)8 * 2 * kMaxBandsBins, 0.f);

    for (Pad& pad : pads)
    {
        // Built at the new rate with the output shelf at 140 Hz and gain 10. The Blackman window
        // computed by the constructor is then replaced by the mirrored table: index 200 reads
        // entry 56.
        pad.synth = std::make_unique<AddSynth>(256, 1, 64);
        pad.synth->initProcess(R, 140, 10);
        for (int i = 0; i < 256; ++i)
            pad.synth->window[i] = kSynthWindowHalf[i <= 128 ? i : 256 - i];
        for (Vox& v : pad.voices)
        {
            relaxedStore(v.state, 0);
            relaxedStore(v.velocity, 0.f);
            v.aftertouch = 0;
            v.age = 0;
            // These vectors are sized only here; clearVoice refills them without resizing.
            v.bandState.assign(NBB, Complex(0, 0));
            v.stateLane = -1;
            v.bandNoise.assign(NB, Complex(0, 0));
        }
        pad.clipper.sampleRate = R;
        relaxedStore(pad.numVoices, 0);
    }
    for (int k = 0; k < kNumPads; ++k)
    {
        const Param* track = &params[(size_t)(k * kParamsPerTrack)];
        // Each pad's amplitude and send values at unit position 1.
        padMix[k].ampTop = track[kAmp].convertUnitToVal(1);
        padMix[k].sendTop = track[kSend1].convertUnitToVal(1);
    }

    // Band-noise source: the falling half of the analysis window over white noise, as a spectrum.
    {
        float frame[256] = {};
        float energy = 0;
        for (int i = 0; i < 128; ++i)
            energy += k_winAna[i] * k_winAna[i];
        const float scale = std::sqrt(12 / energy);
        // Only the first 128 samples are filled, with the falling half of the analysis window; the
        // rest of the frame stays 0. The rising half's energy sets the scale.
        for (int i = 0; i < 128; ++i)
            frame[i] = (EngineRandom::randUnit() - 0.5f) * k_winAna[128 + i] * scale;
        FFTObject fft(8, FFTObject::kInterleaved);
        float X[256];
        fft.realft(frame, X, 256);
        X[1] = 0; // the Nyquist term packed beside DC is not a band
        // Bins 128 and above read as 0, so k + 1 may safely reach 128.
        auto bin = [&](int k) { return k < 128 ? Complex(X[2 * k], X[2 * k + 1]) : Complex(0, 0); };
        noiseSpec.assign(NBB, Complex(0, 0));
        for (int b = 0; b < NB; ++b)
        {
            const float p = k_bandHz[b] * 256 / R;
            const int k = (int)p;
            const float u = p - (float)k;
            const Complex lo = bin(k), hi = bin(k + 1);
            // Linear interpolation between the two bins around the band's position: u = 0.25 takes
            // 0.75 of the lower bin.
            noiseSpec[b] = Complex((1 - u) * lo.real() + u * hi.real(), (1 - u) * lo.imag() + u * hi.imag());
        }
        for (int m = NB; m < NBB; ++m)
            noiseSpec[m] = bin(tabs.firstBin + m - NB);
    }

    // Installed effects were sized for the old rate: re-initialise them for the new one.
    if (previousRate != R)
    {
        for (FxWrapper& slot : fxSlots)
        {
            // Spins until the slot can be swapped; every successful enterSwap is paired with the
            // leaveSwap below. Only slots holding an effect with a known rate are re-initialised.
            while (!slot.enterSwap())
            {
            }
            if (slot.fx && slot.sampleRate > 0)
            {
                slot.fx->init(R);
                slot.sampleRate = R;
            }
            slot.leaveSwap();
        }
    }

    // Runs last, so voices and pad synthesisers start clean against the new tables.
    reset(seed);
}

void BandSynth::reset(int seed)
{
    // Seeds are handed out in pad-then-voice order, each one a linear congruential step (mod 2^32)
    // from the last, so the same seed always reproduces the same set.
    uint32_t s = (uint32_t)seed;
    for (Pad& pad : pads)
    {
        for (Vox& v : pad.voices)
        {
            clearVoice(v);
            v.noiseSeed = s;
            s = s * kLcgMul + kLcgAdd;
        }
        if (pad.synth)
            pad.synth->reset();
    }
    samplesToTick = 0;
}

// ---------------------------------------------------------------------------------------------
// Note input

int BandSynth::padForNote(int note) const
{
    const int synthTrack = (int)pv(kSynthTrack);
    // A non-negative synth track sends every note to that pad; otherwise note 61 goes to pad 1.
    return synthTrack >= 0 ? synthTrack : note % 12;
}

const MidiChannel& BandSynth::channelOf(const Vox& vox) const
{
    // Voices started without a channel read neutral controllers.
    static const MidiChannel kNeutral;
    // A channel outside the table reads a static record with default controller values.
    return vox.channel >= 0 && vox.channel < kNumMidiChannels ? channels[vox.channel] : kNeutral;
}

void BandSynth::releaseVoice(Vox& vox)
{
    releaseEnvelopes(vox);
    relaxedStore(vox.state, 2);
}

void BandSynth::clearVoice(Vox& vox)
{
    relaxedStore(vox.state, 0);
    relaxedStore(vox.velocity, 0.f);
    vox.aftertouch = 0;
    vox.age = 0;
    std::fill(vox.bandState.begin(), vox.bandState.end(), Complex(0, 0));
    vox.stateLane = -1;
    std::fill(vox.bandNoise.begin(), vox.bandNoise.end(), Complex(0, 0));
}

int BandSynth::getFreeVoiceIndex(int padIndex, int polyphony)
{
    if (polyphony < 1 || padIndex < 0 || padIndex >= kNumPads)
        return -1;
    polyphony = std::min(polyphony, kVoicesPerPad);
    const Pad& pad = pads[padIndex];
    // The first free voice within the polyphony wins.
    for (int v = 0; v < polyphony; ++v)
        if (pad.voices[v].state == 0)
            return v;
    // All busy: steal the oldest, held or released; ties go to the lower index.
    int best = 0;
    // The score 1 / (age + 1) falls with age, with negative ages treated as 0, so the lowest score
    // is the oldest voice; the strict comparison keeps the lower index on ties.
    float bestScore = 1 / (std::max(pad.voices[0].age, 0.f) + 1);
    for (int v = 1; v < polyphony; ++v)
    {
        const float score = 1 / (std::max(pad.voices[v].age, 0.f) + 1);
        if (score < bestScore)
        {
            bestScore = score;
            best = v;
        }
    }
    return best;
}

void BandSynth::noteEvent(int note, float velocity, int /*sampleOffset*/, int channel)
{
    const int p = padForNote(note);
    if (p < 0 || p >= kNumPads)
        return;
    Pad& pad = pads[p];

    // Velocity 0 or below is a note-off: held voices of this note are released, on any channel
    // when channel is negative.
    if (velocity <= 0)
    {
        for (Vox& v : pad.voices)
            if (v.state == 1 && v.note == note && (channel < 0 || v.channel == channel))
                releaseVoice(v);
        return;
    }

    if (!(relaxedLoad(pad.sound.a.enabled) >= 1 || relaxedLoad(pad.sound.b.enabled) >= 1))
        return;
    const int polyphony = std::clamp((int)tv(p, kPolyphony), 1, kVoicesPerPad);

    // Voices beyond a reduced polyphony are cleared, so they never sound again.
    for (int v = polyphony; v < pad.numVoices; ++v)
        clearVoice(pad.voices[v]);

    // Never -1 here: p is in range and polyphony has been clamped to at least 1.
    const int index = getFreeVoiceIndex(p, polyphony);
    relaxedStore(pad.numVoices, std::max(pad.numVoices, index + 1));
    Vox& v = pad.voices[index];

    // A plain pad, or a voice not held, starts fresh. On a synth pad the band state survives, and
    // glidePitch resets only for a free voice, so a released voice glides on from where it was.
    const bool synthPad = pv(kSynthTrack) >= 0;
    if (!synthPad || v.state != 1)
    {
        v.damping = 0;
        v.age = 0;
        relaxedStore(v.releaseProgress, 0.f);
        v.bandFrameCount = 0;
        if (!synthPad)
        {
            std::fill(v.bandState.begin(), v.bandState.end(), Complex(0, 0));
            v.stateLane = -1;
            std::fill(v.bandNoise.begin(), v.bandNoise.end(), Complex(0, 0));
        }
        v.fresh = 1;
        v.note = note;
        v.aftertouch = 0; // a key's pressure belongs to its own note, not to the voice's next one
        if (v.state == 0)
            v.glidePitch = (float)note;
        v.tonal = synthPad ? 1 : 0;
    }
    else if (pv(kLegato) > 0)
    {
        // Legato keeps envelopes and age running; only the target note changes.
        v.note = note; // legato: the running voice glides to the new note
    }
    else
    {
        // Without legato a held synth-pad voice retriggers its envelopes but keeps its band state.
        v.damping = 0;
        v.age = 0;
        relaxedStore(v.releaseProgress, 0.f);
        v.bandFrameCount = 0;
        v.fresh = 1;
        v.note = note;
        v.aftertouch = 0;
        v.tonal = 1;
    }

    relaxedStore(v.state, 1);
    relaxedStore(v.velocity, velocity);
    v.channel = channel;
    relaxedStore(v.pad, p);
    relaxedStore(lastNotePad, p);

    holdReset(v);
    mods.reset(v.mod, false);
    mods.reset(globalMod, true);
}

void BandSynth::midiEvent(int kind, float value, int channel)
{
    if (channel < 0 || channel >= kNumMidiChannels)
        return;
    MidiChannel& ch = channels[channel];
    switch (kind)
    {
    case 0: ch.pitchBend = value; break;
    case 1: ch.pressure = value; break;
    case 1001: ch.modWheel = value; break;
    // Any other kind is ignored.
    case 1064: ch.sustain = value; break;
    default: break;
    }
}

void BandSynth::setAftertouch(float value, int note, int channel)
{
    const int p = padForNote(note);
    if (p < 0 || p >= kNumPads)
        return;
    Pad& pad = pads[p];
    // Released voices (state 2) receive the pressure too; only the first numVoices are searched.
    for (int i = 0; i < pad.numVoices; ++i)
    {
        Vox& v = pad.voices[i];
        if (v.state != 0 && v.note == note && (channel < 0 || v.channel == channel))
            v.aftertouch = value;
    }
}
