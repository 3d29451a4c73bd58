#pragma once

// Measured velocity models of the band reader: how a drum's spectrum and timing change with
// the strength of the hit. Each model holds 5 rows (velocity steps); row 3 is the neutral row
// at velocity 100/127 (gains 1, even time warps, no band offsets).
struct VeloModel {
    static constexpr int kNumRows = 5;
    static constexpr int kRowSize = 272;
    static constexpr int kNumGains = 12;      // band gains at 12 evenly spaced points over 80 bands
    static constexpr int kWarpStart = 12;     // 7 time lines x 20 warp points, 0..96
    static constexpr int kOffsetStart = 152;  // 6 band lines x 20 band offsets, ends 0
    static constexpr int kPoints = 20;

    const char* name;
    float rows[kNumRows][kRowSize];
};

constexpr int kNumVeloModels = 7;

// "Kick", "Snare", "Tom", "Hihat Closed", "Hihat Open", "Crash", "Piano".
extern const VeloModel kVelos[kNumVeloModels];

// Model i, or null for an index outside 0..6. Any thread.
const VeloModel* getVeloData(int i);

// Row position 0..3.999 of velocity v (0..1): row 3 at 100/127. Any thread.
float getVeloTabPos(float v);
