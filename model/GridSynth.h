#pragma once

#include <cstdint>
#include <vector>

#include "model/GridGram.h"
#include "model/QuantState.h"
#include "model/VeloModel.h"

// Per-voice band reader: turns one blob, or a weighted mix of two, into the sound's spectral
// envelope over time. Each call advances the reader and yields 80 band powers for the current
// moment. In the engine everything here runs on the audio thread: no allocation, no locks.
class GridSynth {
public:
    static constexpr int kNumBands = 80;

    float mix = 0.f;       // weight of blob b (0 = only a); set every frame
    float bandShift = 0.f; // output shift in bands (positive = up); set every frame
    float level = 1.f;     // power scale
    float contrast = 0.f;  // -1..1; set every frame
    const GridGram* a = nullptr; // bound blobs (read only); b is a when only one is given
    const GridGram* b = nullptr;
    QuantState lines[GridGram::kNumTimeLines]; // streaming CDF of each time line over a and b
    // gridPos and tailLevel are shown by the editor: written with relaxedStore, read with relaxedLoad.
    float gridPos = 0.f;   // current grid time position
    float frames = 0.f;    // elapsed frames since init
    float tailLevel = 1.f; // beyond position 96: square of the largest line rate
    int32_t velocityModel = -1; // index into kVelos, negative = none
    float velocity = 0.f;  // note velocity 0..1
    float gain = 1.f;      // amplitude gain from the engine
    float bandGain[VeloModel::kNumGains + 1]; // model band gains fixed at init, plus a guard
    std::vector<float> bandWork;    // 0..48 band positions now; 49..52 stop values of the band search
    std::vector<float> bandOffsets; // 0: extrapolated lower end; 1..7: velocity offsets per time line
    std::vector<float> prevCdf;     // 0..6: each time line's CDF at the previous step
    std::vector<float> lineRate;    // 0..6: time density of each time line above its floor, 0..20
    std::vector<float> bandRow;     // 0..6: position between band lines (0..4.999) per slice

    // No blob bound. Allocates the work vectors (never resized later). Any thread.
    GridSynth();

    // Binds a and b (null b means a), resets the line states and the reading position, stores
    // velocity and gain and fixes the model's band gains. mix is not changed. Audio thread.
    void init(const GridGram* a, const GridGram* b, float mix, float velocity, float gain);
    // Re-points a sounding reader to newer copies of its blobs (null b means a), keeping its
    // reading position and line states; the line states read the new copies from the next step
    // on, and the old copies may go at once. Audio thread.
    void setBlobs(const GridGram* a, const GridGram* b);
    // Model index for the next init; negative means none. Audio thread.
    void setVelocityModel(int m);

    // One band frame between the reader's step and its band shape: the band positions and line
    // rates of the moment and how they become bands. The engine steps each voice's reader in
    // voice order and shapes the frames of several voices side by side (shapeBandAmps).
    struct BandFrame {
        float bw[56];   // band positions 0..48 (48: the histogram's end), the stop values, 0s
        float rate[16]; // line rates, 0s
        const float* gains = nullptr; // the velocity model's band gains with their guard, or null
        float shift = 0.f, contrast = 0.f, scale = 0.f;
        int32_t lo = 0, hi = 0; // the bins written; the others are 0
    };

    // Advances by dFrames frames and writes 80 band powers. Audio thread.
    void getBandAmps(float dFrames, float* out);
    // getBandAmps in two steps: the reader's step, which leaves the frame in f (the gains stay
    // in this reader: f reads them until the next init), ...
    void stepBandAmps(float dFrames, BandFrame& f);
    // ... and the band powers of count frames (any number) into out[i], all at once. Audio thread.
    static void shapeBandAmps(const BandFrame* const* f, float* const* out, int count);
    // Advances by dPos grid units and writes 80 band amplitudes (not squared); hist receives
    // the band histogram (null: out is used). Audio thread.
    void getBandAudWarped(float dPos, float* out, float* hist);

    // Contrast curve on n values in place: c > 0 widens, c < 0 compresses. Any thread.
    static void applyContrast(float* x, int n, float c);
    static int getNumVelocityModels();
    // Name of model i (0..6); an empty text outside that range. Any thread.
    static const char* getVelocityModelName(int i);

    // The sound model's tail generator (the engine has its own): one 32-bit state shared by
    // every reader of the process, starting at 123, updated lock-free so that instances
    // rendering on different audio threads never race. Returns 0..1. Any thread.
    static float randUnit();
    // n draws of the tail generator in one step of its shared state (one atomic exchange): the
    // values n calls of randUnit would give. Any thread.
    static void randUnits(float* out, int n);
    // Puts the tail generator's state back (123 is the state at load); for tests. Any thread.
    static void reseedRandUnit(uint32_t state = 123);

private:
    // Everything of getBandAudWarped before the band shape.
    void stepWarped(float dPos, BandFrame& f);
    // The band amplitudes (not squared) of one frame; hist receives the histogram.
    static void shapeOne(const BandFrame& f, float* out, float* hist);
};
