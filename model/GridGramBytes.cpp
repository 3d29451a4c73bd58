// The ".blob" record: the knot lines only, as 16-bit quantised deltas after a version byte.
// Everything else is derived again by regularize on reading.
#include <cmath>
#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "model/GridGram.h"

namespace {

constexpr int kBlobVersion = 1;
// One delta unit in grid units (64/65535) and its reciprocal, as the record defines them.
constexpr float kStep = 0.0009765774f;
constexpr float kInvStep = 1023.984375f;
// How far a read line's end may lie from the axis end (quantisation is below 0.0005; the
// analysis lands within float rounding of the end).
constexpr float kEndTolerance = 0.05f;

int storedValues(const GridGram::Lines& lines) {
    int n = 0;
    for (const auto& v : lines)
        if (v.size() >= 2)
            n += int(v.size()) - 1;
    return n;
}

void writeLine(const std::vector<float>& v, uint8_t* buf, int& pos, int size) {
    if (v.size() < 2)
        return;
    int acc = 0;
    for (size_t k = 1; k < v.size(); ++k) {
        // Quantised against what a reader will have reconstructed so far, so errors never add up.
        const float qf = (v[k] - float(acc) * kStep) * kInvStep + 0.5f;
        int q = 0;
        if (qf >= 65535.f)
            q = 65535; // a gap beyond the field would wrap into a tiny one
        else if (qf >= 1.f)
            q = int(qf); // truncation; NaN and negative steps store 0
        writeLESafe(buf, pos, size, q, 2);
        acc += q;
    }
}

// Reads one line's deltas into v; returns false when its end is not the axis end.
bool readLine(std::vector<float>& v, const uint8_t* buf, int& pos, int size, float axisEnd) {
    if (v.size() < 2)
        return true;
    v[0] = 0.f;
    for (size_t k = 1; k < v.size(); ++k) {
        const int q = readLESafe(buf, pos, size, 2, kUnsigned);
        v[k] = v[k - 1] + float(q) * kStep;
    }
    return std::fabs(v.back() - axisEnd) <= kEndTolerance;
}

} // namespace

int GridGram::serialize(uint8_t* buf, int size, int* pos) const {
    int local = 0;
    int& p = pos ? *pos : local;
    const int start = p;
    writeLESafe(buf, p, size, kBlobVersion, 1);
    for (const auto& v : timeLines)
        writeLine(v, buf, p, size);
    for (const auto& v : bandLines)
        writeLine(v, buf, p, size);
    return p - start;
}

std::vector<uint8_t> GridGram::serializeToVec() const {
    const int n = serialize(nullptr, 0, nullptr);
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0), 0);
    serialize(out.data(), int(out.size()), nullptr);
    return out;
}

int GridGram::unserialize(const uint8_t* buf, int size, int* pos) {
    int local = 0;
    int& p = pos ? *pos : local;
    if (p < 0)
        return 0;
    const int start = p;
    const int version = readLESafe(buf, p, size, 1, kUnsigned);
    if (version != 0 && version != 1)
        return 0;
    const int needed = 2 * (storedValues(timeLines) + storedValues(bandLines));
    if (int64_t(p) + needed > int64_t(size))
        return p - start;

    // Decode aside first: a rejected record must leave this blob exactly as it was.
    Lines time = timeLines;
    Lines band = bandLines;
    bool ok = true;
    for (auto& v : time)
        ok = readLine(v, buf, p, size, kTimeEnd) && ok;
    for (auto& v : band)
        ok = readLine(v, buf, p, size, kBandEnd) && ok;
    if (!ok)
        return 0;

    copy(timeLines, time);
    copy(bandLines, band);
    regularize();
    return p - start;
}

int GridGram::getSerialSize() const {
    int n = 0;
    for (const auto& v : timeLines)
        n += int(v.size());
    for (const auto& v : bandLines)
        n += int(v.size());
    return 2 * n;
}
