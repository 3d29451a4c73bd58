// The engine's part of the saved state, and loading sound files into pad layers. UI thread.
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "foundation/ByteBuffer.h"
#include "foundation/FileIO.h"
#include "foundation/StringUtils.h"

namespace
{
constexpr int kMaxNameLen = 4096;
} // namespace

int BandSynth::writeState(uint8_t* buf, int size)
{
    int pos = 0;
    writeLESafe(buf, pos, size, kStateVersion, 2);
    for (size_t id = 0; id < params.size(); ++id)
    {
        // A loaded effect value waits for its effect: until the slot has swapped, the Param is
        // clamped to the ranges of the effect still installed, so the loaded value is saved.
        const int s = ((int)id - kFxFirst) / 4;
        const int k = ((int)id - kFxFirst) % 4 - 2;
        if ((int)id >= kFxFirst && s < kNumFxSlots && k >= 0 && fxLoadPending[s].load(std::memory_order_relaxed))
            writeFloatSafe(buf, pos, size, fxLoadedValues[s][k]);
        else
            params[id].serialize(buf, pos, size);
    }
    for (Pad& pad : pads)
    {
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            const int present = layer->enabled & 0xff;
            writeLESafe(buf, pos, size, present, 1);
            if (present == 0)
                continue;
            // An edited layer is saved with "*" after its name, so a reload still shows it edited.
            std::string name = layer->name;
            if (layer->editCount >= 1)
                name += "*";
            writeStringSafe(buf, pos, size, name.c_str(), kMaxNameLen);
            layer->serialize(buf, size, &pos);
        }
        pad.velocityCurve.save(buf, pos, size, false);
    }
    for (LFOData& shape : lfoShapes)
        shape.save(buf, pos, size, false);
    writeLESafe(buf, pos, size, muteMask, 2);
    writeLESafe(buf, pos, size, soloPad, 2);
    return pos;
}

int BandSynth::loadState(const uint8_t* buf, int size)
{
    // No validation beyond the bounds of the readers: whatever is readable loads (a rejected
    // sound record leaves its layer as the record reader leaves it, counts are clamped, fields
    // past the end read as zero), so one bad byte never loses a whole project.
    restoreFxParams.store(true);
    restorePending.store(true, std::memory_order_relaxed);
    int pos = 0;
    const int version = readLESafe(buf, pos, size, 2, kUnsigned);
    for (Param& p : params)
        p.unserialize(buf, pos, size, version);
    for (int s = 0; s < kNumFxSlots; ++s)
    {
        for (int k = 0; k < 2; ++k)
            fxLoadedValues[s][k] = params[(size_t)(kFxFirst + 4 * s + 2 + k)].requested;
        fxLoadPending[s].store(true, std::memory_order_relaxed);
    }

    for (Pad& pad : pads)
    {
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            relaxedStore(layer->enabled, (decltype(layer->enabled))readLESafe(buf, pos, size, 1, kSigned));
            if (layer->enabled == 0)
            {
                layer->name = "<off>";
                layer->clear();
            }
            else
            {
                std::string name = readStringSafe(buf, pos, size);
                layer->editCount = 0;
                if (!name.empty() && name.back() == '*')
                {
                    name.pop_back();
                    layer->editCount = 1;
                }
                layer->name = name;
                layer->unserialize(buf, size, &pos);
            }
            // The idle-side publication hands the loaded sound to the audio thread.
            layer->changeCount += 1;
        }
        pad.velocityCurve.load(buf, pos, size, false);
    }
    for (LFOData& shape : lfoShapes)
        shape.load(buf, pos, size, false);
    relaxedStore(muteMask, (int16_t)readLESafe(buf, pos, size, 2, kSigned));
    relaxedStore(soloPad, (int16_t)readLESafe(buf, pos, size, 2, kSigned));
    return pos;
}

void BandSynth::loadSoundFromPath(int padIndex, int layerIndex, const std::string& path)
{
    if (padIndex < 0 || padIndex >= kNumPads || layerIndex < 0 || layerIndex > 1 || path.empty())
        return;
    std::string full = soundFolder + path;
    if (!hasSubString(path, ".blob", kAtEnd, false))
        full += ".blob";
    GridGram g;
    const int recordSize = g.serialize(nullptr, 0, nullptr);
    // A sound file is exactly one record: a larger file is refused before it is read.
    const std::vector<uint8_t> bytes = fileToBuffer(full.c_str(), (size_t)recordSize);
    // Exactly one complete record: a short file (even one holding just the version byte) is refused.
    if ((int)bytes.size() != recordSize || g.unserialize(bytes.data(), (int)bytes.size(), nullptr) != recordSize)
        return;

    GridGram& layer = layerIndex == 0 ? pads[padIndex].sound.a : pads[padIndex].sound.b;
    layer.copyFrom(g, false);
    layer.editCount = 0;
    // Only the sound file's own ending goes: a name may hold dots of its own ("Kick v1.2").
    layer.name = stripEnding(path, ".blob");
    relaxedStore(layer.enabled, (decltype(layer.enabled))1);
}
