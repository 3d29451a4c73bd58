#pragma once
// The instrument's own pattern player: tracks of timed notes over a step grid, each track
// with its own loop length, played with swing and with loose (random) timing and velocity.
//
// Time units: a step is a sixteenth note; positions inside the pattern are ticks, 1024 per
// step; played time runs at BPM x 4 / 60 steps per second.
//
// Threads: the edit operations run on the UI thread and hold `mutex`; `step`, `seek`, `stop`,
// `reset` and `getNoteEventForSlot` run on the audio thread, where `step` only try-locks the
// mutex and nothing allocates. Everything the audio thread needs of a note is copied inside
// `step` under the lock, so a note list changed afterwards is never read unlocked.

#include "foundation/Param.h"

#include <cstdint>
#include <mutex>
#include <vector>

class DrumSequencer
{
public:
    static constexpr int kTicksPerStep = 1024;
    // Passed to clearTrack: every track.
    static constexpr int kAllTracks = -411;
    // The free-running phase wraps after 192 beats.
    static constexpr double kPhaseWrap = 768.0;

    // Indices of the five Params, in state order.
    enum ParamId
    {
        kBPM = 0,
        kHostSync,
        kSwing,
        kLooseTime,
        kLooseVelo,
        kNumParams
    };

    // 6 bytes; notes compare by position alone.
    struct Note
    {
        uint16_t position = 0; // ticks from the track start
        uint16_t length = 0;   // ticks
        uint8_t velocity = 0;  // 1..127
        uint8_t track = 0;
        bool operator<(const Note& other) const { return position < other.position; }
    };

    struct Track
    {
        int lengthSteps = 16;    // own loop length, 1..numSteps
        std::vector<Note> notes; // sorted by position
    };

    // Track states: idle, a note sounds, a note-on is due, a note-off is due.
    enum State
    {
        kIdle = 0,
        kSounding = 1,
        kNoteOnDue = 2,
        kNoteOffDue = 3
    };

    struct TrackState
    {
        int noteIdx = -1;       // the sounding or next note
        int tick = 0;           // position within the track's own length (shown: relaxed stores)
        int looseOffset = 0;    // ticks added by loose timing
        float looseState = 0.f; // the loose random walk, in steps
        int state = kIdle;
        int velocity = 0;       // velocity of the due note, copied under the lock
        double eventFrac = 0.0; // where the due event falls in the step that flagged it: 0 at
                                // its start, 1 at its end (slightly below 0 when a tick boundary
                                // made it wait for this step)
    };

    // UI thread (construction): the Params, trackCount tracks of stepCount steps with room for
    // notesPerTrack notes each, idle states.
    DrumSequencer(int trackCount, int stepCount, int notesPerTrack);

    // audio thread: advances by dt seconds. Returns the highest track index that received a
    // pending event, -1 when none or when dt is 0, and 0 when the mutex was busy.
    int step(double dt);
    // audio thread: jumps to x steps without events. Negative positions (host pre-roll) wrap.
    void seek(double x);
    // audio thread: every sounding track gets a due note-off; the highest such track or -1.
    int stop();
    // audio thread: positions to 0, every track idle.
    void reset();
    // audio thread: takes a due event of a track: 0 for a note-off, the velocity (1..127) of a
    // note-on, -1 when nothing is due.
    int getNoteEventForSlot(int track);

    // UI thread: note index plus the place within the note covering tick, -1 when none.
    float getNoteIndexForPos(int track, int tick) const;
    // UI thread: pattern edits (take the mutex).
    void addNote(int track, int position, int length, int velocity);
    void removeNote(int track, int index);
    void clearTrack(int track);
    void setTrackLength(int track, int steps);

    // UI thread: the pattern block of the state chunk; returns the bytes used (or needed
    // without a buffer).
    int serialize(uint8_t* buf, int size) const;
    // UI thread: reads the pattern block; returns the bytes read.
    int deserialize(const uint8_t* buf, int size, int version);

    // UI thread: the note events of one pass of the whole pattern as MIDI track bytes (delta
    // times and note messages on keys 36 + track), played with the current swing and loose
    // timing and velocity; advances the shared generator. Reads the notes without the mutex.
    std::vector<uint8_t> writePatternAsMidi();

    // The loop length in ticks of a track, its stored length held to 1..numSteps.
    int trackTicks(int track) const;

    // Swing maps, s = Swing / 100: grid to played position and back.
    static float shuffleFwd(float x, float s);
    static float shuffleBwd(float x, float s);
    // Signed distance on a ring of n positions.
    static int ringDist(int a, int n);
    // The process-wide generator shared by every sequencer (any thread).
    static float randUnit();
    static void seedRandom(uint32_t seed);

    std::vector<Param> params;
    int changeCount = 0;
    std::mutex mutex;
    double pos = 0.0;   // play position in steps
    double phase = 0.0; // free-running position, wrapped at 768 steps
    int tick = 0;       // grid position (swing removed) in ticks; shown: written with relaxedStore
    std::vector<Track> tracks;
    int numSteps = 16;
    std::vector<TrackState> trackStates;

private:
    int heldLength(int steps) const;
};
