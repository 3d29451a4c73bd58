// Fuzz target: the engine's block of the saved state. A refused block leaves the engine as it
// was; an accepted one renders finite audio on every pad and saves and loads again.

#include "FuzzSupport.h"
#include "engine/BandSynth.h"

#include <cmath>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static BandSynth* s_engine = [] {
        auto* e = new BandSynth();
        e->init(44100.f, 0);
        return e;
    }();
    BandSynth& engine = *s_engine;
    // Fields past the end read as zero and the position still advances: n may pass size.
    if (engine.loadState(data, static_cast<int>(size)) < 0)
        return 0;
    engine.asyncUpdate();
    engine.asyncUpdate();
    static std::vector<float> buffers(18 * 256);
    float* outs[18];
    for (int c = 0; c < 18; ++c)
        outs[c] = buffers.data() + c * 256;
    std::fill(buffers.begin(), buffers.end(), 0.f);
    for (int pad = 0; pad < 8; ++pad)
        engine.noteEvent(36 + pad, 1.f, 0, 0);
    engine.process(outs, 256, 18, 0);
    for (float x : buffers)
        require(std::isfinite(x));
    engine.reset(0);

    const int len = engine.writeState(nullptr, 0);
    std::vector<uint8_t> saved(static_cast<size_t>(len));
    require(engine.writeState(saved.data(), len) == len);
    require(engine.loadState(saved.data(), len) == len);
    return 0;
}
