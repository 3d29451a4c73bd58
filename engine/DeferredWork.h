#pragma once
// What the engine puts off or leaves out between control ticks, and every decision to do so, in
// one place. Each piece keeps this contract:
// - Its result equals doing the work every tick: the outputs, and every value that the editor, a
//   slot or a later tick reads (envelopes, modulation targets, voices' band state, meters), are
//   bit for bit those of a render with `everyTick` set, however the settings the decision reads
//   change meanwhile.
// - Its worst call is bounded: what waits is taken within a fixed amount of work, never in
//   proportion to how long it waited.
// DeferredWorkTest holds the engine to it with random scripts that change every setting the
// decisions read.
//
// The pieces:
// - Voices' envelopes: while nothing reads them (no slot acting per voice, the editor closed),
//   each voice counts the ticks it has yet to take, and where a release falls among them, under
//   Envelope values and a tick length kept here; it takes them before anything reads them or
//   those values change. A note-on's reset leaves what came before it waiting too: the new note
//   reads of it only the release levels, and those only until its own release. The waiting ticks
//   of all voices together stay within kMaxEnvBacklog; past it, the voice furthest behind takes
//   its ticks, and a call with the editor open starts by taking every voice's (BandSynth's
//   envelope section, BandSynthDeferred.cpp).
// - Modulation targets: a tick with no engine-wide chain and no macro off its default leaves
//   targets that hold nothing alone (targetsClean), and a voice with nothing to add applies only
//   the targets that carry engine-wide modulation.
// - Quiet sends: a send that no pad feeds in a sub-block is not cleared first, and a fully mixed
//   effect that can take silence without a signal (a chorus) moves on without one.
// - Zeroed outputs: outputs that the plug-in core hands over zeroed are not cleared again.
// - Lanes: with one voice per pad, the first noise block keeps its voices' band state in its lanes
//   until something else reads it, and a block that holds the same voices as the tick before
//   moves in only their newest band frames.
// Nothing else waits: the LFOs and the voices' noises step every tick, and the effect slots'
// meters follow their peaks whether or not the editor shows them.

#include "engine/Modulators.h"

struct DeferredWork
{
    // Tests only: every piece of work is done every tick, for comparison with the render that
    // puts work off.
    bool everyTick = false;

    static constexpr int kMaxEnvBacklog = 2048;

    // Whether the voices' envelopes step this tick, given whether anything reads them.
    bool envelopesStep(bool read) const { return everyTick || read; }
    // Whether a tick with nothing to add may leave the modulation targets alone.
    bool targetsStay(bool nothingToAdd) const { return !everyTick && nothingToAdd && targetsClean; }
    // Whether a voice with nothing to add applies only the targets with engine-wide modulation.
    bool voiceAppliesEngineModulatedOnly() const { return !everyTick; }
    // Whether each sub-block clears both sends first, fed or not; otherwise the first pad that
    // feeds a send clears it, and a send that nothing fed is quiet.
    bool clearsSendsFirst() const { return everyTick; }
    // Whether process clears its outputs first.
    bool clearsOutputs(bool zeroed) const { return everyTick || !zeroed; }
    // Whether the noise blocks may keep state and older frames in their lanes from tick to tick.
    bool lanesKeep() const { return !everyTick; }

    // True while every modulation target is as a reset leaves it, with nothing added since: no
    // engine-wide slot, no macro off its default, no voice's sum.
    bool targetsClean = false;

    // The envelope wait's shared part: whether voices wait, the values and tick length their
    // ticks are taken with, and all voices' waiting ticks together.
    bool envsWaiting = false;
    Modulators::EnvValues envValues = {};
    double envDt = 0;
    int envBacklog = 0;
};
