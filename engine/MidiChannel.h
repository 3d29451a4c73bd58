#pragma once

// Controller state of one MIDI channel, stored as the plug-in core passes it (audio thread).
struct MidiChannel
{
    float pitchBend = 0; // -1..1
    float modWheel = 0;  // 0..1, controller 1
    float sustain = 0;   // 0..1, controller 64
    float pressure = 0;  // 0..1, channel pressure
};
