#pragma once
// The per-voice factors a modulation slot can multiply its chain by. The factors themselves are
// supplied by the voice frame.

struct ModScaler
{
    enum Id
    {
        kNone = 0,   // "-": 1
        kVelocity,   // note-on velocity
        kModWheel,   // modulation wheel of the voice's channel
        kPitchbend,  // pitch bend of the voice's channel
        kAftertouch, // the voice's pressure plus its channel's pressure
        kNoteOctave, // the note's octave, centred
        kNumScalers
    };

    // Display names, indexed by Id. Any thread.
    static const char** getStrings();
    static int getNumStrings() { return kNumScalers; }
};
