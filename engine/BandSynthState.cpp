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

// Bytes of one curve with its count byte, or -1 when the count exceeds the curve's capacity
// (reading it would leave the reader misaligned) or the data ends early.
int curveBytes(const uint8_t* buf, int pos, int size, const LFOData& curve)
{
    if (pos >= size)
        return -1;
    const int count = buf[pos];
    if (count > (int)curve.points.size() - 1)
        return -1;
    return 1 + 12 * count;
}

} // namespace

int BandSynth::writeState(uint8_t* buf, int size)
{
    int pos = 0;
    writeLESafe(buf, pos, size, kStateVersion, 2);
    for (const Param& p : params)
        p.serialize(buf, pos, size);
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

bool BandSynth::parseState(const uint8_t* buf, int size, int& end) const
{
    if (!buf || size < 2)
        return false;
    int pos = 0;
    const int version = readLESafe(buf, pos, size, 2, kUnsigned);
    for (const Param& p : params)
        if (p.version <= version)
            pos += 4;
    if (pos > size)
        return false;

    GridGram scratch;
    const int recordSize = scratch.serialize(nullptr, 0, nullptr);
    for (const Pad& pad : pads)
    {
        for (int layer = 0; layer < 2; ++layer)
        {
            if (pos >= size)
                return false;
            const int present = readLESafe(buf, pos, size, 1, kSigned);
            if (present == 0)
                continue;
            if (pos >= size)
                return false;
            readStringSafe(buf, pos, size);
            if (pos > size)
                return false; // the name runs off the end
            if (scratch.unserialize(buf, size, &pos) != recordSize)
                return false;
        }
        const int n = curveBytes(buf, pos, size, pad.velocityCurve);
        if (n < 0)
            return false;
        pos += n;
    }
    for (const LFOData& shape : lfoShapes)
    {
        const int n = curveBytes(buf, pos, size, shape);
        if (n < 0)
            return false;
        pos += n;
    }
    pos += 4; // mute mask and solo pad
    if (pos > size)
        return false;
    end = pos;
    return true;
}

int BandSynth::loadState(const uint8_t* buf, int size)
{
    // Check the whole block first: data that would misalign the reader changes nothing.
    int end = 0;
    if (!parseState(buf, size, end))
        return -1;

    restoreFxParams.store(true);
    int pos = 0;
    const int version = readLESafe(buf, pos, size, 2, kUnsigned);
    for (Param& p : params)
        p.unserialize(buf, pos, size, version);

    for (Pad& pad : pads)
    {
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            layer->enabled = readLESafe(buf, pos, size, 1, kSigned);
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
    muteMask = (int16_t)readLESafe(buf, pos, size, 2, kSigned);
    soloPad = (int16_t)readLESafe(buf, pos, size, 2, kSigned);
    return pos;
}

void BandSynth::loadSoundFromPath(int padIndex, int layerIndex, const std::string& path)
{
    if (padIndex < 0 || padIndex >= kNumPads || layerIndex < 0 || layerIndex > 1 || path.empty())
        return;
    std::string full = soundFolder + path;
    if (!hasSubString(path, ".blob", kAtEnd, false))
        full += ".blob";
    const std::vector<uint8_t> bytes = fileToBuffer(full.c_str());

    GridGram g;
    const int recordSize = g.serialize(nullptr, 0, nullptr);
    // Exactly one complete record: a short file (even one holding just the version byte) is refused.
    if ((int)bytes.size() != recordSize || g.unserialize(bytes.data(), (int)bytes.size(), nullptr) != recordSize)
        return;

    GridGram& layer = layerIndex == 0 ? pads[padIndex].sound.a : pads[padIndex].sound.b;
    layer.copyFrom(g, false);
    layer.editCount = 0;
    layer.name = stripFileEnding(path);
    layer.enabled = 1;
}
