#include "plugin/DrumSequencer.h"

#include "foundation/ByteBuffer.h"
#include "foundation/Relaxed.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// One linear congruential generator for every sequencer of the process. Lost updates
// between threads do no harm, so relaxed loads and stores are enough.
std::atomic<uint32_t> s_randState{12345u};

uint32_t nextRand(uint32_t x) { return 1664525u * x + 1013904223u; }
float unitOf(uint32_t x) { return static_cast<float>(x) * 2.3283e-10f; }

// a mod n, non-negative (n > 0).
int modPos(int a, int n)
{
    const int m = a % n;
    return m < 0 ? m + n : m;
}
} // namespace

DrumSequencer::DrumSequencer(int trackCount, int stepCount, int notesPerTrack)
    : params(kNumParams), numSteps(std::max(stepCount, 1))
{
    params[kBPM].set(Param::kLinear, 1.f, 400.f, 1.f, "%.0f", "BPM", 120.f, false);
    params[kHostSync].set(Param::kInteger, 0.f, 1.f, 1.f, "off|on", "Host Sync", 0.f, false);
    params[kSwing].set(Param::kLinear, -50.f, 50.f, 1.f, "%.0f%%", "Swing", 0.f, false);
    params[kSwing].setSnapPoints(0.f);
    params[kLooseTime].set(Param::kLinear, 0.f, 100.f, 1.f, "%.0f%%", "Loose Time", 0.f, false);
    params[kLooseVelo].set(Param::kLinear, 0.f, 100.f, 1.f, "%.0f%%", "Loose Velo", 0.f, false);

    tracks.resize(static_cast<size_t>(std::max(trackCount, 0)));
    for (Track& t : tracks)
    {
        t.lengthSteps = numSteps;
        t.notes.reserve(static_cast<size_t>(std::max(notesPerTrack, 0)));
    }
    trackStates.resize(tracks.size());
}

float DrumSequencer::randUnit()
{
    const uint32_t x = nextRand(s_randState.load(std::memory_order_relaxed));
    s_randState.store(x, std::memory_order_relaxed);
    return unitOf(x);
}

void DrumSequencer::seedRandom(uint32_t seed) { s_randState.store(seed, std::memory_order_relaxed); }

float DrumSequencer::shuffleFwd(float x, float s)
{
    const float f = std::fmod(x, 2.f);
    return x + (f < 1.f ? f : 2.f - f) * s;
}

float DrumSequencer::shuffleBwd(float x, float s)
{
    const float f = std::fmod(x, 2.f);
    return (x - f) + (f < 1.f + s ? f / (1.f + s) : (f - 2.f) / (1.f - s) + 2.f);
}

int DrumSequencer::ringDist(int a, int n)
{
    if (n <= 0)
        return 0;
    const int m = modPos(a, n);
    return m > n / 2 ? m - n : m;
}

int DrumSequencer::heldLength(int steps) const
{
    // A length of 0 (truncated or crafted state) would divide by zero on the audio thread.
    return std::clamp(steps, 1, numSteps);
}

int DrumSequencer::trackTicks(int track) const
{
    if (track < 0 || track >= static_cast<int>(tracks.size()))
        return numSteps * kTicksPerStep;
    // seek reads lengths without the lock: every access to them is a relaxed atomic one.
    return heldLength(relaxedLoad(tracks[static_cast<size_t>(track)].lengthSteps)) * kTicksPerStep;
}

int DrumSequencer::step(double dt)
{
    if (!std::isfinite(dt) || dt < 0.0)
        dt = 0.0;
    const double adv = static_cast<double>(params[kBPM].getEffective() * 4.f / 60.f) * dt;
    const double pos0 = pos;
    pos += adv;
    phase += adv;
    if (phase > kPhaseWrap)
        phase -= kPhaseWrap;
    if (dt == 0.0)
        return -1;

    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;

    const int passTicks = numSteps * kTicksPerStep;
    const float swing = params[kSwing].getEffective() / 100.f;
    const float grid = shuffleBwd(static_cast<float>(pos), swing);
    const int oldTick = tick;
    const int newTick = std::max(static_cast<int>(std::trunc(grid * static_cast<float>(kTicksPerStep))), oldTick);
    const int dTick = newTick - oldTick;
    int nowTick = newTick;
    if (nowTick >= passTicks)
    {
        pos -= numSteps;
        nowTick -= passTicks;
    }
    relaxedStore(tick, nowTick);

    if (tracks.empty())
        return -1;

    const float fdt = static_cast<float>(dt);
    const float a = 1.f - fdt / (fdt + 0.2f);
    const float amp = params[kLooseTime].getEffective() * 0.2f / 100.f * std::sqrt(1.f - a * a);
    uint32_t rnd = s_randState.load(std::memory_order_relaxed);
    int r = -1;
    // Where in this step an event d ticks past a track's previous position falls, as a fraction
    // of the step: the ticks are taken back to the grid and played through the swing, so an event
    // keeps its own time inside the sub-block even where the swing bends the grid.
    auto eventFrac = [&](int d, int w) {
        const double g = oldTick + (w > 0 ? static_cast<double>(d) * dTick / w : 0.0);
        const double played = shuffleFwd(static_cast<float>(g / kTicksPerStep), swing);
        return adv > 0.0 ? (played - pos0) / adv : 0.0;
    };

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        TrackState& S = trackStates[t];
        const std::vector<Note>& N = tracks[t].notes;
        const int n = static_cast<int>(N.size());
        const int lengthSteps = heldLength(relaxedLoad(tracks[t].lengthSteps));
        const int L = lengthSteps * kTicksPerStep;

        const int prev = S.tick + S.looseOffset;
        const int trackTick = numSteps % lengthSteps == 0 ? nowTick % L : modPos(S.tick + dTick, L);
        relaxedStore(S.tick, trackTick);

        rnd = nextRand(rnd);
        const float u = unitOf(rnd);
        S.looseState = S.looseState * a + (2.f * u - 1.f) * amp;
        S.looseOffset = std::max(S.looseOffset - dTick, static_cast<int>(std::trunc(S.looseState * kTicksPerStep)));

        const int w = modPos(trackTick + S.looseOffset - prev, L);
        // More than half a step covered at once is a jump, not playing.
        if (w > kTicksPerStep / 2 || n == 0)
            continue;
        if (S.noteIdx < 0 || S.noteIdx >= n)
            S.noteIdx = 0;

        if (S.state == kSounding)
        {
            const Note& cur = N[static_cast<size_t>(S.noteIdx)];
            const int end = modPos(cur.position + cur.length - prev, L);
            bool ended = end < w;
            if (!ended && modPos(prev + w - cur.position, L) > cur.length)
                ended = true; // the window jumped past the note
            if (!ended)
                continue;
            S.state = kNoteOffDue;
            S.eventFrac = eventFrac(end < w ? end : 0, w);
            S.noteIdx = (S.noteIdx + 1) % n;
            r = static_cast<int>(t);
        }

        int i = S.noteIdx;
        if (prev > N[static_cast<size_t>(n - 1)].position)
            i = 0;
        else
        {
            while (i < n - 1 && N[static_cast<size_t>(i)].position < prev)
                ++i;
            while (i > 0 && N[static_cast<size_t>(i - 1)].position > prev)
                --i;
        }
        S.noteIdx = i;
        if (N[static_cast<size_t>(i)].position >= L)
        {
            // A note past the track's length never fires.
            if (i == 0 || N[0].position >= L)
                continue;
            i = 0;
            S.noteIdx = 0;
        }
        const Note& next = N[static_cast<size_t>(i)];
        const int d = modPos(next.position - prev, L);
        if (d < w)
        {
            S.state = kNoteOnDue;
            S.eventFrac = eventFrac(d, w);
            S.velocity = next.velocity;
            r = static_cast<int>(t);
        }
    }

    s_randState.store(rnd, std::memory_order_relaxed);
    return r;
}

void DrumSequencer::seek(double x)
{
    if (!std::isfinite(x))
        return;
    // Host pre-roll gives negative positions: wrap them into the pattern.
    double p = std::fmod(x, static_cast<double>(numSteps));
    if (p < 0.0)
        p += numSteps;
    if (p >= numSteps)
        p = 0.0;
    pos = phase = p;
    // Positions are played time, ticks are the grid: take the swing out, as step does, so that a
    // note inside a swung pair is neither skipped nor played twice.
    const float swing = params[kSwing].getEffective() / 100.f;
    relaxedStore(tick, std::clamp(static_cast<int>(std::trunc(shuffleBwd(static_cast<float>(pos), swing) * kTicksPerStep)),
                                  0, numSteps * kTicksPerStep - 1));
    // In double: host positions grow far beyond the pattern, and every track keeps its own phase.
    // The place in the swing pair counted from the pair's start, negative positions included.
    const double fx = x - 2.0 * std::floor(x / 2.0);
    const double gx = (x - fx) + (fx < 1.0 + swing ? fx / (1.0 + swing) : (fx - 2.0) / (1.0 - swing) + 2.0);
    // Floored, as the reduced position is: a pre-roll position then gives every track the tick
    // the grid has.
    const double unreduced = std::floor(gx * kTicksPerStep);
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const double L = trackTicks(static_cast<int>(t));
        double m = std::fmod(unreduced, L);
        if (m < 0.0)
            m += L;
        if (m >= L)
            m = 0.0;
        relaxedStore(trackStates[t].tick, static_cast<int>(m));
    }
}

int DrumSequencer::stop()
{
    int r = -1;
    for (size_t t = 0; t < trackStates.size(); ++t)
    {
        if (trackStates[t].state == kSounding)
        {
            trackStates[t].state = kNoteOffDue;
            // A stop ends notes at once, not where the track's last note-on fell in its step.
            trackStates[t].eventFrac = 0.0;
            r = static_cast<int>(t);
        }
    }
    return r;
}

void DrumSequencer::reset()
{
    pos = 0.0;
    phase = 0.0;
    relaxedStore(tick, 0);
    for (TrackState& s : trackStates)
    {
        s.noteIdx = -1;
        relaxedStore(s.tick, 0);
        s.looseOffset = 0;
        s.looseState = 0.f;
        s.state = kIdle;
    }
}

int DrumSequencer::getNoteEventForSlot(int track)
{
    if (track < 0 || track >= static_cast<int>(trackStates.size()))
        return -1;
    TrackState& s = trackStates[static_cast<size_t>(track)];
    if (s.state == kNoteOffDue)
    {
        s.state = kIdle;
        return 0;
    }
    if (s.state == kNoteOnDue)
    {
        s.state = kSounding;
        const float u = randUnit();
        const int v = s.velocity + static_cast<int>(std::trunc((u - 0.5f) * params[kLooseVelo].getEffective()));
        return std::clamp(v, 1, 127);
    }
    return -1;
}

float DrumSequencer::getNoteIndexForPos(int track, int atTick) const
{
    if (track < 0 || track >= static_cast<int>(tracks.size()))
        return -1.f;
    const std::vector<Note>& notes = tracks[static_cast<size_t>(track)].notes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        if (note.position < atTick && atTick < note.position + note.length)
            return static_cast<float>(i) + static_cast<float>(atTick - note.position) / static_cast<float>(note.length + 1);
    }
    return -1.f;
}

void DrumSequencer::addNote(int track, int position, int length, int velocity)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (track < 0 || track >= static_cast<int>(tracks.size()))
        return;
    std::vector<Note>& notes = tracks[static_cast<size_t>(track)].notes;
    // Never beyond the reserved room: the audio thread must never see a reallocation.
    if (notes.size() < notes.capacity())
    {
        Note note;
        note.position = static_cast<uint16_t>(position);
        note.length = static_cast<uint16_t>(length);
        note.velocity = static_cast<uint8_t>(velocity);
        note.track = static_cast<uint8_t>(track);
        auto at = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.position >= note.position; });
        notes.insert(at, note);
    }
    ++changeCount;
}

void DrumSequencer::removeNote(int track, int index)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (track < 0 || track >= static_cast<int>(tracks.size()))
        return;
    std::vector<Note>& notes = tracks[static_cast<size_t>(track)].notes;
    if (index < 0 || index >= static_cast<int>(notes.size()))
        return;
    notes.erase(notes.begin() + index);
    ++changeCount;
}

void DrumSequencer::clearTrack(int track)
{
    const int count = static_cast<int>(tracks.size());
    if (track >= count || (track < 0 && track != kAllTracks))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int first = track == kAllTracks ? 0 : track;
        const int last = track == kAllTracks ? count - 1 : track;
        for (int t = first; t <= last; ++t)
        {
            tracks[static_cast<size_t>(t)].notes.clear();
            relaxedStore(tracks[static_cast<size_t>(t)].lengthSteps, numSteps);
            trackStates[static_cast<size_t>(t)].noteIdx = 0;
        }
    }
    ++changeCount;
}

void DrumSequencer::setTrackLength(int track, int steps)
{
    if (track < 0 || track >= static_cast<int>(tracks.size()))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        relaxedStore(tracks[static_cast<size_t>(track)].lengthSteps, heldLength(steps));
    }
    ++changeCount;
}

int DrumSequencer::serialize(uint8_t* buf, int size) const
{
    int p = 0;
    for (const Track& t : tracks)
    {
        writeLESafe(buf, p, size, static_cast<int>(t.notes.size()), 1);
        writeLESafe(buf, p, size, t.lengthSteps, 1);
        for (const Note& n : t.notes)
        {
            writeLESafe(buf, p, size, n.position, 2);
            writeLESafe(buf, p, size, n.length, 2);
            writeLESafe(buf, p, size, n.velocity, 2);
        }
    }
    for (const Param& param : params)
        param.serialize(buf, p, size);
    return p;
}

int DrumSequencer::deserialize(const uint8_t* buf, int size, int version)
{
    int p = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t t = 0; t < tracks.size(); ++t)
        {
            Track& track = tracks[t];
            const int n = readLESafe(buf, p, size, 1, kUnsigned);
            const int length = readLESafe(buf, p, size, 1, kUnsigned);
            // A stored length of 0 cannot play; the full grid is the safe reading.
            relaxedStore(track.lengthSteps, length == 0 ? numSteps : heldLength(length));
            track.notes.resize(static_cast<size_t>(n));
            for (Note& note : track.notes)
            {
                note.position = static_cast<uint16_t>(readLESafe(buf, p, size, 2, kUnsigned));
                note.length = static_cast<uint16_t>(readLESafe(buf, p, size, 2, kUnsigned));
                note.velocity = static_cast<uint8_t>(readLESafe(buf, p, size, 2, kUnsigned) & 0xFF);
                note.track = static_cast<uint8_t>(t);
            }
            // The player relies on sorted lists; saved patterns are sorted already.
            std::stable_sort(track.notes.begin(), track.notes.end());
        }
        for (Param& param : params)
            param.unserialize(buf, p, size, version);
    }
    ++changeCount;
    return p;
}
