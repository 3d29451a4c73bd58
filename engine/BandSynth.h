#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/HardClipper.h"
#include "effects/StereoWidener.h"
#include "engine/AddSynth.h"
#include "engine/DeferredWork.h"
#include "engine/EngineParams.h"
#include "engine/FxWrapper.h"
#include "engine/LFOData.h"
#include "engine/LevelMeter.h"
#include "engine/MidiChannel.h"
#include "engine/Modulators.h"
#include "engine/PadData.h"
#include "engine/VoiceKernels.h"
#include "foundation/Param.h"
#include "model/GridGram.h"
#include "model/GridSynth.h"

// The instrument engine: eight pads of up to eight voices each, 281 Params, modulation, four
// effect slots, and the hand-over of edited sounds and effects from the UI thread.
//
// Real-time rule: nothing reachable from `process`, `noteEvent`, `midiEvent` or `setAftertouch`
// allocates, frees, locks, throws, logs or calls the system. Allocation happens in the
// constructor, `init`, `asyncUpdate` and the state functions, which never run inside a render.
//
// What the plug-in core and the editor use besides the entry points:
// - before every block (audio thread): `tempo`, `songPos`, `hostPlaying` and `mods.bpm`;
//   `samplesToTick` gives the frames left to the next control tick (0: a tick is due).
// - `params` (ids through `cats`), `hostParams`, `mods.targets`, `soundFolder`, `fxSlotsOn`,
//   `restoreFxParams` (set by loadState, cleared by asyncUpdate once the slots hold the loaded
//   effects), `muteMask`, `soloPad`, `lastNotePad`, `lfoShapes`, `globalMod.lfo`, `pads`
//   (`sound`, `velocityCurve`, `synth`, `numVoices`, `voices`).
// - for display, read with relaxedLoad while the audio thread writes them with relaxedStore (no
//   lock; a value may be a block old): `meter.levels` (while `meter.enabled` is 1),
//   `fxSlots[s].inPeak` / `outPeak`, `lastNotePad`, per pad `numVoices`, per voice `state`
//   (non-zero while sounding), `releaseProgress`, `reader.gridPos`, `velocity`, `pad`,
//   `mod.env[e].phase`, `mod.lfo[i].phase` and `value` (and `globalMod.lfo`), `getLevel()`, and
//   each Param's `getShown()`.
class BandSynth
{
public:
    using Cats = EngineCats;
    using Complex = std::complex<float>;

    static constexpr int kNumPads = 8;
    static constexpr int kVoicesPerPad = 8;
    static constexpr int kNumFxSlots = 4;
    static constexpr int kNumMidiChannels = 16;
    static constexpr int kNumOutChannels = 18;
    static constexpr int kBandFrameLen = 82; // 80 bands and one guard on each side
    static constexpr int kMaxPartials = 512;
    static constexpr int kStateVersion = 4;
    // The most control ticks the voices' waiting envelopes hold together (DeferredWork), past
    // which the voice furthest behind takes its ticks at the next tick.
    static constexpr int kMaxEnvBacklog = DeferredWork::kMaxEnvBacklog;

    struct Vox
    {
        Vox();

        float age = 0;             // seconds since the note started
        float releaseProgress = 0; // grows after note-off; the voice ends above 1
        float damping = 0;         // grows after note-off with the Damping Param
        int state = 0;             // 0 idle, 1 held, 2 released
        float bandFrames[4][kBandFrameLen];
        int bandFramePos = 0;
        int bandFrameCount = 0;
        std::vector<Complex> bandState; // per band and bin, the phase-carrying spectral state
        std::vector<Complex> bandNoise; // the frame's band noise (bands only: bins read the table)
        GridSynth reader;               // band reader over the pad's published layers
        ModState mod;
        float velocity = 0;
        float curvedVelocity = 0;
        float aftertouch = 0;
        float velocityGain = 0;
        float phaseA[kMaxPartials];
        float phaseB[kMaxPartials];
        int note = 0;
        int channel = 0;
        int pad = -1;
        int fresh = 0;
        float glidePitch = 0;
        uint32_t noiseSeed = 0;
        // 1 when the voice plays oscillator partials (it started on the synth track). A voice keeps
        // its path until it ends, whatever happens to the synth track meanwhile.
        int tonal = 0;
        // Control ticks the envelopes have yet to take while nothing reads them, and after how
        // many of them a release waits (-1: none).
        struct EnvWait
        {
            int ticks = 0;
            int releaseAt = -1;
        };
        EnvWait envWait;
        // A note-on's reset of envelopes that wait: the envelopes before it, with their ticks.
        // The new note reads only their release levels, until it is released itself, and, until
        // its envelopes take a tick (resetUntaken), their levels for a release then.
        bool resetWaiting = false;
        bool resetUntaken = false;
        ADSR envBeforeReset[4];
        EnvWait waitBeforeReset;
        // The lane of the first noise block that holds the voice's newest band state while
        // bandState lags behind it; -1: bandState is up to date.
        int stateLane = -1;

        // For display (UI thread reads, unsynchronised): the voice's level, 0 once it ended.
        float getLevel() const;
    };

    struct Pad
    {
        Pad();
        Pad(const Pad&) = delete;
        Pad& operator=(const Pad&) = delete;

        PadData sound;                 // the layers as the editor edits them (UI thread)
        std::unique_ptr<AddSynth> synth;
        StereoWidener widener;
        LFOData velocityCurve;
        Vox voices[kVoicesPerPad];
        HardClipper clipper;
        int numVoices = 0;
        GridGram ringA[4];             // publication rings: audio-side copies of the layers
        GridGram ringB[4];
        // Publication counts: the current entry is count mod 4. The UI thread stores with release
        // after the entry is complete; the audio thread loads with acquire.
        std::atomic<int> ringCountA{0};
        std::atomic<int> ringCountB{0};
    };

    using BinRec = voice::BinSource;

    struct Tabs
    {
        std::vector<BinRec> binRecs;
        // The same as columns, for a voice playing alone (binColumns points into them).
        std::vector<int> binBands;
        std::vector<float> binWLow, binWHigh, binGain;
        voice::BinColumns binColumns = {};
        std::vector<int> bandBin;
        std::vector<float> bandWeightLo;
        std::vector<float> bandWeightHi;
        std::vector<float> bandPhaseInc;
        std::vector<float> bandWidthInc;
        // The bands' noise steps as pairs for complex values: the gain (g, g) and the rotation
        // (re, re) and (-im, im).
        std::vector<float> noiseGain, noiseRotRe, noiseRotIm;
        float bandQuad[80][3] = {}; // c, b, a per band
        int numBandsBins = 0;
        int numBands = 0;
        int firstBin = 0;
        int numBins = 0;
    };

    struct Temps
    {
        std::vector<float> sendBuf1; // left at 0..63, right at 64..127
        std::vector<float> sendBuf2;
        std::vector<Complex> bandVals[2];
        std::vector<Complex> binVals[2];
        std::vector<Complex> lagRot;
        std::vector<float> fftLanes; // the pads' inverse transforms side by side
        std::vector<float> padSums[kNumPads]; // noise-only pads' band and bin values (noiseSums' size)
        std::vector<float> sumLanes; // the same side by side, a pad per lane
    };

    // Builds the engine: pads, Params and their groups, host list, modulation targets and,
    // once per process, the effect prototypes. UI thread (under the plug-in's construction lock).
    BandSynth();
    ~BandSynth();
    BandSynth(const BandSynth&) = delete;
    BandSynth& operator=(const BandSynth&) = delete;

    // Prepares for a sample rate and resets. Allocates; never runs during a render.
    void init(float sampleRate, int seed);
    // Silences every voice and synthesiser and reseeds the voices' noise. Never during a render.
    void reset(int seed);

    // Note input, audio thread between render calls.
    void noteEvent(int note, float velocity, int sampleOffset, int channel);
    void midiEvent(int kind, float value, int channel);
    void setAftertouch(float value, int note, int channel);
    int getFreeVoiceIndex(int pad, int polyphony);

    // Adds nFrames samples into outs[c][offset ..] for c < nChannels (at most 18). Audio thread.
    void process(float** outs, int nFrames, int nChannels, int offset);
    // Engine-wide modulation step of a control tick. Audio thread, from process.
    void applyGlobalModulation();
    // Rebuilds the per-voice modulation of the Params for one voice. Audio thread.
    void applyModulationForVoice(Vox* vox);

    // Effect swaps and publication of edited layers. UI thread (idle timer).
    void asyncUpdate();

    // Engine part of the saved state. UI thread.
    // writeState: writes from position 0 and returns the byte count; a null buffer only measures.
    int writeState(uint8_t* buffer, int size);
    // loadState: returns the bytes consumed. Nothing is validated beyond the readers' bounds: a
    // sound record the record reader rejects leaves its layer as the reader leaves it, curve
    // counts are clamped to the curves' capacity, fields past the end read as zero (Params keep
    // their values), and everything else loads.
    int loadState(const uint8_t* buffer, int size);
    // Loads soundFolder + path (".blob" appended when missing) into layer 0 (A) or 1 (B) of a pad;
    // a file that is not exactly one complete sound record leaves the layer unchanged. UI thread.
    void loadSoundFromPath(int pad, int layer, const std::string& path);

    // Seconds per 64-sample frame; valid after init.
    float currentSecondsPerFrameStep() const;

    // Sets every Param to its default. UI thread.
    void resetParams();
    static float veloToAmp(float velocity, float amount);
    static float mfDist(const std::vector<std::vector<float>>& A, const std::vector<std::vector<float>>& B);
    bool checkFIFOsForData() { return false; }

    Pad pads[kNumPads];
    Cats cats;
    int16_t muteMask = 0;  // bit k: pad k muted (UI thread writes)
    int16_t soloPad = -1;  // soloed pad or -1; overrides the mute mask
    std::vector<Param> params;
    std::vector<int> hostParams;
    int lastNotePad = -1;
    LevelMeter meter;
    std::vector<LFOData> lfoShapes;
    Modulators mods;
    ModState globalMod;
    std::vector<int> trackModTargets[kNumPads];
    std::vector<int> sharedModTargets;
    Tabs tabs;
    Temps temps;
    // How each pad is mixed in the current sub-block, and its signal: mono, then left and right.
    struct PadMix
    {
        int n = 0;    // samples rendered
        int bus = -1; // output pair; -1: not mixed
        float gain = 0, pan = 0, width = 0, send1 = 0, send2 = 0;
        float clip = 0;          // the clipper's amount, read with the other Params
        bool shelfLater = false; // the synthesiser left its output shelf to shelfPads
        // The level and send Params at their top (unit 1), set by init: four times these bound
        // the mix.
        float ampTop = 0, sendTop = 0;
    };
    PadMix padMix[kNumPads];
    alignas(32) float padMono[kNumPads][64] = {};
    alignas(32) float padLeft[kNumPads][64] = {};
    alignas(32) float padRight[kNumPads][64] = {};
    FxWrapper fxSlots[kNumFxSlots]; // send 1, send 2, main 1, main 2
    std::string soundFolder;
    float sampleRate = 0;
    double tempo = 120;        // written by the plug-in core before every block
    double songPos = -100;     // beats, written by the plug-in core before every block
    bool hostPlaying = false;  // transport running, written by the plug-in core before every block
    int samplesToTick = 0;     // samples left until the next 64-sample control tick
    // Set by a state load; the effect swaps it causes keep the loaded effect Param values.
    std::atomic<bool> restoreFxParams{false};
    // Set by a state load and cleared by the next asyncUpdate, and set while a swap redefines a
    // slot's Params: the Param changes meanwhile are the engine's own, not edits.
    std::atomic<bool> restorePending{false};
    std::atomic<bool> swapping{false};
    // A slot's two effect values as the last load brought them, kept (and saved) until the slot
    // holds the effect they belong to.
    float fxLoadedValues[kNumFxSlots][2] = {};
    std::atomic<bool> fxLoadPending[kNumFxSlots] = {};
    std::vector<Complex> noiseSpec;
    MidiChannel channels[kNumMidiChannels];
    // The plug-in core switches the effect slots on after construction; while off, the slots are
    // bypassed (sends return nothing, Main passes unchanged).
    bool fxSlotsOn = true;
    // Set by the plug-in core, whose framework hands process zeroed outputs: process then adds
    // into them without clearing them first.
    bool outputsZeroed = false;
    // Work put off or left out between ticks, with the decisions (DeferredWork.h). Tests set its
    // everyTick to compare against doing all of it every tick.
    DeferredWork deferred;

private:
    // What every voice frame of one control tick shares.
    struct FrameContext
    {
        float frameTime = 0;       // seconds per 64-sample tick
        double beatsPerTick = 0;
        double* songPos = nullptr; // only while the transport plays
        unsigned followingLfos = 0; // the voices' LFOs that follow the engine-wide ones
    };

    // Param ids: a track's Params are 20 k + index, the global macros 160.., the effect slots
    // 254 + 4 s.., the synth group 270...
    enum TrackIndex
    {
        kAmp, kPan, kFilter, kClip, kSend1, kSend2, kOutput, kWidth, kTimescale, kFrequency,
        kContrast, kTransform, kModel, kDynamics, kDensity, kSeedMode, kSeed, kPolyphony,
        kRelease, kDamping, kParamsPerTrack
    };
    enum SynthId
    {
        kSynthTrack = 270, kOscillator, kStretch, kUnison, kKeyTrack, kSustainPos, kLegato,
        kGlideTime, kDetune, kPitchbendDown, kPitchbendUp
    };
    static constexpr int kGlobalFirst = 160;
    static constexpr int kFxFirst = 254;

    float pv(int id) const { return params[(size_t)id].getEffective(); }
    float tv(int pad, int index) const { return pv(pad * kParamsPerTrack + index); }

    int padForNote(int note) const;
    void releaseVoice(Vox& vox);
    void clearVoice(Vox& vox);
    const MidiChannel& channelOf(const Vox& vox) const;

    // What the voice frames of one control tick share about modulation: the slots acting per
    // voice, and for each target list (the pads' lists, then the shared one) which of its first
    // 32 targets carry engine-wide modulation; both stay as they are for the tick. Stamps are
    // the tick's count plus one (0: never). A list whose bit in voiceSums is clear holds no
    // voice sum. Audio thread.
    struct VoiceModCache
    {
        uint64_t stamp = 0;
        Modulators::Chains chains;
        uint64_t listStamp[kNumPads + 1] = {};
        uint32_t engineModulated[kNumPads + 1] = {};
        uint32_t voiceSums = ~0u;
    };
    VoiceModCache voiceModCache;
    // Global macro g's offset of the tracks' matching Params, in unit positions.
    float macroOffset(int g) const;

    // ---- Work that waits or is left out: the decisions and their state live in `deferred`
    // (DeferredWork.h holds the contract); the voices' envelope wait is here
    // (BandSynthDeferred.cpp). Audio thread.
    // Whether anything reads the voices' envelopes this tick: a slot acting per voice, the
    // editor (its display tick shows their phases), or a test that steps every tick.
    bool voiceEnvelopesRead();
    // At a tick's start: waiting envelopes take their ticks when something reads them or their
    // values change, and the voice furthest behind takes its ticks past the bound.
    void prepareVoiceEnvelopes(const FrameContext& ctx);
    // Every voice's waiting envelopes take their ticks: before the open editor reads them after
    // a call that holds no tick.
    void catchUpAllEnvelopes();
    // A voice's envelopes before its frame: stepped, or their tick counted while they wait.
    // True when they step in this frame.
    bool envelopesThisFrame(Vox& vox, const FrameContext& ctx);
    void catchUpEnvelopes(Vox& vox);
    // Envelope steps of the waiting ticks w, release included, under the values kept.
    void stepWait(ADSR* env, Vox::EnvWait& w);
    // What a voice's envelopes read of what came before its last reset, taken from there.
    void resolveReset(Vox& vox);
    // Before a note-on resets a voice's envelopes.
    void holdReset(Vox& vox);
    // A voice's release, taken where it falls among waiting ticks.
    void releaseEnvelopes(Vox& vox);
    // ---- End of the work that waits.

    // A sub-block of the pads in two steps: each pad renders its signal and reads how it is mixed
    // as the pads take their turn, then the mixed pads are widened side by side and summed into
    // the buses and sends in pad order.
    void padStep(int pad, int nChannels, int len, bool tick, const FrameContext& ctx);
    void shelfPads();
    // cleared[s] is set once send s holds +0 for the sub-block's len samples: the first pad that
    // feeds it clears it, unless it was cleared before.
    void mixPads(float** outs, int pos, int len, bool* cleared);
    // Runs slot s over len samples of io; quiet: io is a send that nothing fed (not cleared).
    // True when the slot's output goes back into Main.
    bool slotStep(int slot, float* const* io, int len, bool quiet = false);
    void updateMeters(float** outs, int nFrames, int nChannels, int offset);
    // A tick's pad frames in two steps: each pad's voices as the pads take their turn, then,
    // once every pad has had its turn, the noise smoothing of all kit voices side by side and
    // each pad's frame in pad order. No pad's frame reads another pad's voices or parameters.
    void renderPadFrame(int pad, const FrameContext& ctx);
    void finishPadFrames();
    // The frames of count (2..8) pads whose spectra hold only their voices' noise, from their
    // sums in temps.padSums, or side by side in sums as the lanes take them: written straight
    // into the transforms' lanes, bands and bins in the order their writers take them.
    void noiseFramesSideBySide(const int* padIndex, int count, const float* sums = nullptr);
    void voiceFrame(int pad, Vox& vox, const FrameContext& ctx);
    // A voice's band frame in two steps: its reader steps in voice order as the pads take their
    // turn (the tail's generator is shared by all readers), and the frame waits in bandJobs until
    // runBandFrames shapes all waiting frames side by side, one voice per lane. A kit voice's
    // noise preparation waits with it (kitVoices) until every pad has had its turn; the synth
    // track's voices have theirs shaped before their pad's partials read them.
    void bandFrame(Vox& vox, const FrameContext& ctx, float mix, float shift, float contrast,
                   float timescale, float g2, float rp, float filter, float sustainGridPos);
    void runBandFrames();
    void finishKitVoices();
    struct BandJob
    {
        GridSynth::BandFrame frame;
        Vox* vox = nullptr;
        float* band = nullptr; // the frame's 80 bands in the voice's ring
        float g2 = 0, rp = 0, filter = 0;
    };
    static constexpr int kMaxBandJobs = kNumPads * kVoicesPerPad * 3; // a new voice takes three
    std::vector<BandJob> bandJobs = std::vector<BandJob>(kMaxBandJobs);
    const GridSynth::BandFrame* bandJobFrames[kMaxBandJobs] = {}; // the jobs' frames and bands as
    float* bandJobBands[kMaxBandJobs] = {};                        // shapeBandAmps takes them
    int numBandJobs = 0;
    struct KitVoice
    {
        Vox* vox = nullptr;
        float density = 0, g2 = 0, frameTime = 0;
        bool wasFresh = false;
        int lane = 0;
    };
    KitVoice kitVoices[kNumPads * kVoicesPerPad];
    int numKitVoices = 0;
    struct NoiseVoice;
    // The noise path in steps: each voice's own part (its seed and band noise), then blocks of
    // all pending voices side by side from the band features to the levels, then each pad's
    // sums of its voices' levels, in voice order (noiseSums).
    void noisePrepare(Vox& vox, float density, bool wasFresh, NoiseVoice& lane);
    // keepInLanes: the first block's voices are all the tick has, and nothing reads their band
    // state but the block itself, the next tick's if it keeps them: it stays in the block's lanes
    // until then (settleLanes).
    void noiseBlocks(int count, bool keepInLanes);
    // The same for a voice playing alone, its elements side by side, straight from its own arrays.
    void noiseAlone(const NoiseVoice& voice);
    // Whether block keeps its voices from the tick before, none of them new: the live lanes'
    // voices from noiseVoices[first] on, the spare lanes repeating the first.
    bool blockKeeps(int block, int first, int live) const;
    // Hands the band state the first block kept in its lanes back to its voices.
    void settleLanes();
    bool lanesHoldState = false;
    void noiseLevels(int first, int count);
    // The tonal path in two steps: each voice's values of the tick as the voice takes its turn,
    // then, once the pad's voices have had theirs, the partial loops of its voices side by side
    // and their partials added in voice order.
    struct TonalLane;
    void tonalPrepare(Vox& vox, float density, TonalLane& lane);
    void tonalPartials(Pad& pad);
    struct TonalLane
    {
        Vox* vox = nullptr;
        const float* M = nullptr; // the band levels read, index -1..80
        int osc = 0, limit = 0;
        float kS = 0, f1 = 0, fE = 0, ampScale = 0, h = 0, uni = 0, uniB = 0, dens = 0, negK = 0;
    };
    TonalLane tonalLanes[kVoicesPerPad];
    int pendingTonal = 0;
    // Per lane: envelope and frequency of each partial (interleaved, then one voice's run each).
    std::vector<float> tonalBuf = std::vector<float>((size_t)4 * kVoicesPerPad * kMaxPartials);

    // The constants of the noise path's band features (the band quadratics among them), per band
    // for the lanes of voices and as rows across the bands for a voice playing alone.
    static constexpr int kMaxBandsBins = 256;
    voice::BandConsts bandConsts[80] = {};
    voice::BandConstRows bandConstRows = {};
    // One pending voice of the noise path: what its lane takes besides the voice's own arrays.
    struct NoiseVoice
    {
        Vox* vox = nullptr;
        const float* binNoise = nullptr; // the bins' noise of the frame (complex pairs)
        float absDcM1 = 0, mixBias = 0, kd = 0;
        bool fresh = false; // the voice's first frame
    };
    std::vector<NoiseVoice> noiseVoices = std::vector<NoiseVoice>(kNumPads * kVoicesPerPad);
    // Each block's lanes as the last tick left them: its voices, their last band frames (a ring
    // of four) and their state. A block whose lanes hold the same voices as the tick before,
    // none of them new, moves in only its newest frames; the rest are still in place.
    struct NoiseBlockLanes
    {
        Vox* vox[8] = {};
        int width = 0; // 0: nothing kept
        int elements = 0;
        int newest = 0; // the ring entry of the newest frames
        std::vector<float> frames = std::vector<float>(4 * 8 * kBandFrameLen);
        std::vector<float> state = std::vector<float>(2 * 8 * kMaxBandsBins);
    };
    std::vector<NoiseBlockLanes> noiseBlockLanes = std::vector<NoiseBlockLanes>(kNumPads * kVoicesPerPad / 4);
    void forgetNoiseBlocks(int from);
    // The lanes of up to four blocks of eight voices (noiseBlocks lays them out).
    static constexpr int kBlockFloats = voice::blockStride(8);
    static constexpr int kNoiseBufFloats = voice::kAccAt + voice::kAccFloats + 5 * 8 * 80 + 2 * kMaxBandsBins;
    std::vector<float> noiseBuf = std::vector<float>(kNoiseBufFloats);
    // A pad's sums of its voices' levels: bands, then bins, as complex pairs.
    std::vector<float> noiseSums = std::vector<float>(2 * kMaxBandsBins);
    int pendingLanes = 0;
    // Each pad's part of the tick between the two steps: its lanes and how many voices it visited.
    struct PadFrame
    {
        bool due = false;
        bool hasSound = false;
        int firstLane = 0;
        int lanes = 0;
        int visited = 0;
    };
    PadFrame padFrames[kNumPads];

    void swapEffects();
    void publishLayer(GridGram& layer, GridGram* ring, std::atomic<int>& count);
};
