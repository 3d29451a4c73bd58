/*
 * Implements the Param value path. convertUnitToVal turns a unit position into a value. setVal
 * clamps that value to the span of positions 0 and 1, publishes it with relaxed stores and then
 * tells the listener. Modulation keeps two sums in unit positions. applyMod adds them to the unit
 * position of the unmodulated value and publishes modValue and modActive, which getEffective
 * reads. Value names come from caller-owned lists or from the Param's own text store, which
 * splitDesc fills and the copy operations re-aim so that a copy never points into its source.
 */
#include "foundation/Param.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Only prints; execution continues, so callers still return their fallback value.
void check(bool ok)
{
    if (!ok)
        std::printf("Warning: check is false!\n");
}

// dest must hold n + 1 bytes, because the terminator goes at dest[n]. A negative n leaves dest
// untouched.
void charCopy(const char* source, char* dest, int n)
{
    if (n < 0)
        return;
    std::memcpy(dest, source, (size_t)n);
    dest[n] = 0;
}

Param::Param(const Param& other)
    : mapType(other.mapType), name(other.name), format(other.format), descList(other.descList),
      prefix(other.prefix), print(other.print), parse(other.parse), numDescs(other.numDescs),
      version(other.version), listener(other.listener), value(other.value),
      defaultValue(other.defaultValue), modValue(other.modValue), displayValue(other.displayValue),
      requested(other.requested), modSum(other.modSum), voiceModSum(other.voiceModSum),
      hostMark(other.hostMark), modActive(other.modActive), modComputed(other.modComputed),
      displayModulated(other.displayModulated), min(other.min), max(other.max), shape(other.shape),
      numSnaps(other.numSnaps)
{
    // snaps is an array, so it is copied bytewise here. adoptStorage must come last because it may
    // overwrite format and descList, which were just copied as raw pointers.
    std::memcpy(snaps, other.snaps, sizeof(snaps));
    adoptStorage(other);
}

Param& Param::operator=(const Param& other)
{
    if (this == &other)
        return *this;
    mapType = other.mapType;
    name = other.name;
    format = other.format;
    descList = other.descList;
    prefix = other.prefix;
    print = other.print;
    parse = other.parse;
    numDescs = other.numDescs;
    version = other.version;
    listener = other.listener;
    value = other.value;
    defaultValue = other.defaultValue;
    modValue = other.modValue;
    displayValue = other.displayValue;
    requested = other.requested;
    modSum = other.modSum;
    voiceModSum = other.voiceModSum;
    hostMark = other.hostMark;
    modActive = other.modActive;
    modComputed = other.modComputed;
    displayModulated = other.displayModulated;
    min = other.min;
    max = other.max;
    shape = other.shape;
    std::memcpy(snaps, other.snaps, sizeof(snaps));
    numSnaps = other.numSnaps;
    adoptStorage(other);
    return *this;
}

void Param::adoptStorage(const Param& other)
{
    std::memcpy(descText, other.descText, sizeof(descText));
    // Each piece keeps its offset: a source piece at other.descText + 4 becomes descText + 4.
    // Unused slots stay null.
    for (int k = 0; k <= kDescChars; ++k)
        descPieces[k] = other.descPieces[k] ? descText + (other.descPieces[k] - other.descText) : nullptr;
    // Only pointers that aimed into the source's own storage are re-aimed; caller-owned texts are
    // shared as they are.
    if (other.format == other.descText)
        format = descText;
    if (other.descList == other.descPieces)
        descList = descPieces;
}

void Param::set(MapType type, float min_, float max_, float shape_, const char* format_, const char* name_,
                float defaultValue_, bool exposed, const char* prefix_, int version_)
{
    mapType = type;
    min = min_;
    max = max_;
    shape = shape_;
    format = format_;
    name = name_;
    // A null prefix keeps the one already set.
    if (prefix_)
        prefix = prefix_;
    defaultValue = defaultValue_;
    // setVal runs after mapType, min, max and shape are stored, because it clamps with them. It
    // may call the listener.
    setVal(defaultValue_);
    hostMark = exposed ? 0 : -1;
    version = version_;
}

void Param::set(MapType type, float min_, float max_, float shape_, const char* format_, const char* name_)
{
    mapType = type;
    min = min_;
    max = max_;
    shape = shape_;
    format = format_;
    name = name_;
}

void Param::setRange(MapType type, float min_, float max_, float shape_)
{
    mapType = type;
    min = min_;
    max = max_;
    shape = shape_;
}

void Param::set(const Param& source, const char* name_, float value_, bool exposed)
{
    mapType = source.mapType;
    min = source.min;
    max = source.max;
    shape = source.shape;
    // Copying the format into own storage lets a derived Param outlive a temporary source text.
    splitDesc(source.format);
    name = name_;
    setVal(value_);
    hostMark = exposed ? 0 : -1;
}

void Param::setDescList(const char** list, int count)
{
    descList = list;
    numDescs = count;
}

void Param::setDesc(const char* text)
{
    splitDesc(text);
}

// Copies at most 32 characters of text into the own storage, which format then names, and
// points one value name at each '|'-separated piece.
void Param::splitDesc(const char* text)
{
    // format always names the own storage afterwards, even when text is null.
    format = descText;
    if (!text)
    {
        descText[0] = 0;
        numDescs = 0;
        return;
    }
    int len = 0;
    while (len < kDescChars && text[len] != 0)
    {
        descText[len] = text[len];
        ++len;
    }
    descText[len] = 0;
    int count = 0;
    // "Off|On" becomes "Off\0On" with pieces "Off" and "On", so numDescs is 2. Thirty-two '|'
    // characters give 33 empty pieces, the size of descPieces.
    descPieces[count++] = descText;
    for (int k = 0; k < len; ++k)
    {
        if (descText[k] == '|')
        {
            descText[k] = 0;
            descPieces[count++] = descText + k + 1;
        }
    }
    descList = descPieces;
    numDescs = count;
}

void Param::setPrintPair(const std::function<void(float, char*)>& print_, const std::function<float(float)>& parse_)
{
    print = print_;
    parse = parse_;
}

void Param::setSnapPoints(float a, float b, float c, float d)
{
    snaps[0] = a;
    numSnaps = 1;
    const float further[3] = {b, c, d};
    // snaps[0] is always a. numSnaps ends one past the last further argument that is not kNoSnap.
    for (int k = 1; k <= 3; ++k)
    {
        if (further[k - 1] != kNoSnap)
        {
            snaps[k] = further[k - 1];
            numSnaps = k + 1;
        }
    }
}

void Param::addSnapPoint(float v)
{
    // The count stays within the array whatever the caller does.
    if (numSnaps < 0 || numSnaps >= kMaxSnaps)
        return;
    snaps[numSnaps++] = v;
}

float Param::convertUnitToVal(float u) const
{
    switch (mapType)
    {
    case kLinear:
        // Example: min 0, max 10, u 0.3 gives 3.
        return (max - min) * u + min;
    case kPower:
    {
        // The sign is kept so that negative positions from modulation mirror the curve. With min
        // 0, max 10 and shape 2, u 0.5 gives 2.5.
        float s = u < 0.f ? -1.f : 1.f;
        return min + s * powf(fabsf(u), shape) * (max - min);
    }
    case kSignedPower:
    {
        // With min -1, max 1 and shape 3, u 0.25 gives w = -0.5 and a result of -0.125.
        float w = (max - min) * u + min;
        float s = w < 0.f ? -1.f : 1.f;
        return s * powf(fabsf(w), shape);
    }
    case kExponential:
        // With min 20 and max 20000, u 0.5 gives 20 · √1000 ≈ 632.5.
        return min * expf(u * logf(max / min));
    case kLogarithmic:
    {
        float w = (max - min) * u + min;
        // The floor also catches a NaN position.
        return shape * logf(w >= 1e-30f ? w : 1e-30f);
    }
    case kInteger:
        // Adding 0.5 before the floor rounds to the nearest whole value. With min 0 and max 4, u
        // 0.6 gives floor(2.9) = 2.
        return floorf((max - min) * u + (min + 0.5f));
    }
    // An unknown mapType warns and returns -1.
    check(false);
    return -1.f;
}

float Param::convertValToUnit(float v) const
{
    switch (mapType)
    {
    case kLinear:
        return (v - min) / (max - min);
    case kPower:
    {
        float t = (v - min) / (max - min);
        float s = t < 0.f ? -1.f : 1.f;
        // The inverse of kPower: with shape 2, a value at 25% of the span is at position 0.5.
        return s * powf(fabsf(t), 1.f / shape);
    }
    case kSignedPower:
    {
        float s = v < 0.f ? -1.f : 1.f;
        float w = s * powf(fabsf(v), 1.f / shape);
        return (w - min) / (max - min);
    }
    case kExponential:
        return logf(v / min) / logf(max / min);
    case kLogarithmic:
        return (expf(v / shape) - min) / (max - min);
    case kInteger:
        // Dividing by at least 1 makes min == max give v - min instead of a division by zero.
        return (v - min) / std::max(max - min, 1.f);
    }
    check(false);
    return -1.f;
}

void Param::setVal(float v)
{
    // requested records every call, including the unchanged case below.
    relaxedStore(requested, v);
    // An unchanged value neither stores nor notifies, so repeated automation of the same value
    // stays quiet.
    if (v == relaxedLoad(value))
        return;
    float lo = convertUnitToVal(0.f);
    float hi = convertUnitToVal(1.f);
    // The clamp uses whichever end is larger, so a decreasing range (min 10, max 0) still clamps v
    // to 0..10.
    relaxedStore(value, std::min(std::max(lo, hi), std::max(std::min(lo, hi), v)));
    if (listener)
        listener->didChangeVal(this);
}

float Param::setFromUnit(float u)
{
    // A NaN is not inside either, so it warns.
    bool inside = u >= 0.f && u <= 1.f;
    if (!inside)
        check(false);
    // A NaN fails both comparisons and becomes 0.
    u = u > 1.f ? 1.f : (u >= 0.f ? u : 0.f);
    setVal(convertUnitToVal(u));
    return relaxedLoad(value);
}

float Param::getUnitOffset() const
{
    // Measured in unit positions, so it includes any active modulation.
    return convertValToUnit(getEffective()) - convertValToUnit(defaultValue);
}

bool Param::isCentered() const
{
    // True when the default is 0 and sits at mid position, as in a linear -1..1 range.
    return fabsf(convertValToUnit(defaultValue) - 0.5f) < 0.0001f && defaultValue == 0.f;
}

void Param::addMod(float du)
{
    // The sums accumulate until resetMod; each call re-derives modValue from the unmodulated
    // value.
    modSum += du;
    applyMod();
}

void Param::addVoiceMod(float du)
{
    voiceModSum += du;
    applyMod();
}

void Param::applyModOffset(float m)
{
    // Nothing clamps the shifted position here, so modValue follows the mapping even past
    // positions 0 and 1.
    float u0 = convertValToUnit(relaxedLoad(value));
    relaxedStore(modValue, convertUnitToVal(u0 + m));
    relaxedStore(modComputed, 1);
}

void Param::resetMod()
{
    // modValue is set back to value before modActive is cleared, so a reader that still sees
    // modActive sees the plain value.
    relaxedStore(modValue, relaxedLoad(value));
    modSum = 0.f;
    voiceModSum = 0.f;
    relaxedStore(modActive, 0);
    relaxedStore(modComputed, 0);
}

void Param::getDesc(char* text, int n, float v) const
{
    if (!text || n < 1)
        return;
    // A print callable overrides every other text source.
    if (print)
    {
        print(v, text);
        return;
    }
    // Value names are numbered from min; computed in floats so that no value overflows an int.
    float index = truncf(truncf(v) - min);
    // With min 1, v 3.7 gives index 2 and so descList[2]. '|' in an entry is shown as a space, and
    // the text is cut to n - 1 characters.
    if (descList && numDescs > 0 && v >= 0.f && index >= 0.f && index < (float)numDescs)
    {
        const char* entry = descList[(int)index];
        int k = 0;
        while (entry && k < n && entry[k] != 0)
        {
            text[k] = entry[k] == '|' ? ' ' : entry[k];
            ++k;
        }
        text[k < n ? k : n - 1] = 0;
        text[n - 1] = 0;
        return;
    }
    if (mapType == kInteger && format && std::strchr(format, '|'))
    {
        // Find item number index among the first n characters of format; an index that names
        // no item there gives an empty text rather than leaving the buffer undefined.
        text[0] = 0;
        int item = 0;
        int start = 0;
        // Example: format "Saw|Square|Noise" with index 1 ends item 1 at k = 10 and copies
        // "Square". k == n is tested first, so format[n] is never read.
        for (int k = 0; k <= n && index >= 0.f; ++k)
        {
            bool end = k == n || format[k] == 0 || format[k] == '|';
            if (!end)
                continue;
            if ((float)item == index)
            {
                int len = std::min(k - start, n - 1);
                std::memcpy(text, format + start, (size_t)len);
                text[len] = 0;
                break;
            }
            if (k == n || format[k] == 0)
                break;
            ++item;
            start = k + 1;
        }
        text[n - 1] = 0;
        return;
    }
    // An empty or null format falls back to three decimals.
    const char* fmt = format && format[0] ? format : "%.3f";
    std::snprintf(text, (size_t)n, fmt, (double)v);
    text[n - 1] = 0;
}

void Param::serialize(uint8_t* buf, int& pos, int size) const
{
    // Only the unmodulated value is saved, never modValue or the modulation sums.
    writeFloatSafe(buf, pos, size, relaxedLoad(value));
}

void Param::unserialize(const uint8_t* buf, int& pos, int size, int dataVersion)
{
    if (dataVersion >= 0 && version > dataVersion)
    {
        relaxedStore(value, defaultValue);
        relaxedStore(requested, defaultValue);
        return;
    }
    int start = pos;
    float v = readFloatSafe(buf, pos, size);
    // The value is applied only when the four bytes at start lay inside the buffer. Otherwise the
    // current value stays, and setVal still clamps and notifies on a successful read.
    if (buf && start >= 0 && (int64_t)start + 4 <= (int64_t)size)
        setVal(v);
}
