#pragma once
// The program's own parameter record: every control of the engine, the effects, the sequencer
// and the modulators. It maps a unit position (0..1, what knobs, host automation and modulation
// work in) to a value, clamps and stores it, tells one listener about every change, formats its
// display text, carries the modulation sums and reads and writes its value in a state chunk.
//
// Plain data apart from the two callables. The texts (name, format, value names, prefix) belong
// to the code that defines the Param and outlive it; only setDesc and the copying set write into
// storage of the Param's own.
//
// No locks: setVal runs on the audio thread (automation, tempo sync) and on the UI thread; the
// modulation functions run on the audio thread only and allocate nothing.

#include <cstdint>
#include <functional>

#include "foundation/ByteBuffer.h"
#include "foundation/Relaxed.h"

class Param
{
public:
    // How a unit position u maps to a value.
    enum MapType : int32_t
    {
        kLinear = 0,       // linear between min and max
        kPower = 1,        // power curve (exponent shape) on the unit position
        kSignedPower = 2,  // signed power (exponent shape) of the linear value
        kExponential = 3,  // geometric between min and max (both positive)
        kLogarithmic = 4,  // shape times ln of the linear value
        kInteger = 5       // linear value plus 0.5, floored
    };

    // Observer told after every value change; the plug-in class is the listener of all engine Params.
    class Listener
    {
    public:
        // Runs on the thread that changed the value (audio or UI thread).
        virtual void didChangeVal(Param* param) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr float kNoSnap = 1e35f;  // an argument of setSnapPoints that carries no snap
    static constexpr int kMaxSnaps = 8;
    static constexpr int kDescChars = 32;    // own value-name storage of setDesc

    MapType mapType = kLinear;
    const char* name = nullptr;
    const char* format = nullptr;      // printf format, or for kInteger value names separated by '|'
    const char** descList = nullptr;   // value names, indexed from min
    const char* prefix = nullptr;      // group prefix; the host sees "prefix name"
    std::function<void(float, char*)> print;
    std::function<float(float)> parse;
    int32_t numDescs = 0;
    int32_t version = 0;               // engine state version from which the Param exists
    Listener* listener = nullptr;      // not owned
    float value = 0.f;
    float defaultValue = 0.f;
    float modValue = __builtin_nanf("");
    float displayValue = 0.f;
    float requested = 0.f;             // last value passed to setVal, before clamping
    float modSum = 0.f;                // global modulation, in unit positions
    float voiceModSum = 0.f;           // per-voice modulation, in unit positions
    int32_t hostMark = -1;             // -1: not offered to the host, else the host index
    int32_t modActive = 0;
    int32_t modComputed = 0;
    int32_t displayModulated = 0;
    float min = 0.f;
    float max = 1.f;
    float shape = 1.f;
    float snaps[kMaxSnaps] = {};
    int32_t numSnaps = 0;

    Param() = default;
    // Copies keep their own value-name storage: pointers into the source's storage are re-aimed.
    Param(const Param& other);
    Param& operator=(const Param& other);

    // Definition (UI thread, while the owner builds its parameter tables).
    void set(MapType type, float min, float max, float shape, const char* format, const char* name,
             float defaultValue, bool exposed, const char* prefix = nullptr, int version = 0);
    void set(MapType type, float min, float max, float shape, const char* format, const char* name);
    void setRange(MapType type, float min, float max, float shape);
    void set(const Param& source, const char* name, float value, bool exposed);
    void setDescList(const char** list, int count);
    void setDesc(const char* text);
    void setPrintPair(const std::function<void(float, char*)>& print, const std::function<float(float)>& parse);
    void setSnapPoints(float a, float b = kNoSnap, float c = kNoSnap, float d = kNoSnap);
    void addSnapPoint(float v);

    // Values (any thread; the listener runs on the caller's thread).
    float convertUnitToVal(float u) const;
    float convertValToUnit(float v) const;
    void setVal(float v);
    // A 0/1 switch pressed in the editor: 0 becomes 1, anything else 0. The audio thread may set
    // the value meanwhile (automation), hence the relaxed read.
    void toggle() { setVal(relaxedLoad(value) == 0.f ? 1.f : 0.f); }
    float setFromUnit(float u);
    float getUnitOffset() const;
    bool isCentered() const;
    // The value that plays and shows: modValue while modulation is active, else value.
    // Any thread: the audio thread reads what the UI thread writes, so the shared fields are read
    // and written as relaxed atomics.
    float getEffective() const { return relaxedLoad(modActive) ? relaxedLoad(modValue) : relaxedLoad(value); }
    // What the editor shows: the engine's last modulated value while the engine marks the Param
    // modulated (both published by the audio thread once per block), else the value.
    bool isShownModulated() const { return relaxedLoad(displayModulated) != 0; }
    float getShown() const { return isShownModulated() ? relaxedLoad(displayValue) : relaxedLoad(value); }

    // Modulation (audio thread, per control tick).
    void addMod(float du);
    void addVoiceMod(float du);
    // Inline: every voice frame applies it to each modulation target, nearly all unmodulated,
    // which then skip both mappings.
    void applyMod()
    {
        const float m = modSum + voiceModSum;
        relaxedStore(modActive, m != 0.f ? 1 : 0);
        if (m != 0.f)
            applyModOffset(m);
    }
    void resetMod();

    // Display text of v (or of value) into text of n characters (UI thread).
    void getDesc(char* text, int n, float v) const;
    void getDesc(char* text, int n) const { getDesc(text, n, value); }

    // State: the value as 4 little-endian IEEE bytes, under the byte-buffer contract.
    void serialize(uint8_t* buf, int& pos, int size) const;
    // A Param newer than dataVersion takes its default and consumes nothing; a negative
    // dataVersion disables the test.
    void unserialize(const uint8_t* buf, int& pos, int size, int dataVersion);

private:
    void applyModOffset(float m);
    void splitDesc(const char* text);
    void adoptStorage(const Param& other);

    char descText[kDescChars + 1] = {};
    const char* descPieces[kDescChars + 1] = {};  // 32 characters split into at most 33 names
};

// Prints "Warning: check is false!" when ok is false (internal consistency checks).
void check(bool ok);
// Copies n bytes and terminates dest at dest[n].
void charCopy(const char* source, char* dest, int n);
