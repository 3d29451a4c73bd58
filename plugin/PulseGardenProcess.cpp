// The audio thread's side of the plug-in: MIDI intake, the sequencer transport and the block
// loop that cuts host blocks into sub-blocks ending at the engine's control tick.
//
// Latency: the plug-in declares 64 frames and makes them true. The engine starts a note at its
// next control tick, whatever frame inside the sub-block the note belongs to, so every engine
// input (host MIDI and sequencer events alike) waits in a small queue, carried across host
// blocks, until the first tick at least 64 frames after its own frame. After the host's latency
// compensation no hit is early and none is more than 63 frames late, at any block size.
#include "plugin/PulseGarden.h"

#include "platform/iplug/DenormalGuard.h"

#include <algorithm>
#include <cmath>

using namespace iplug;

namespace
{
constexpr int kSynthHop = 64;
constexpr int kTrackNoteBase = 36;
} // namespace

void PulseGarden::ProcessMidiMsg(const IMidiMsg& msg)
{
    if (msg.mStatus >= 0x80 && msg.mStatus <= 0xEF)
        midiQueue.Add(msg);
}

int PulseGarden::setSequencerPlay(int state)
{
    if (state < 0)
        sequencerPlaying.store(sequencerPlaying.load() < 1 ? 1 : 0);
    else
        sequencerPlaying.store(state);
    resetDone.store(0);
    return sequencerPlaying.load();
}

void PulseGarden::queueEngineEvent(const EngineEvent& e)
{
    if (eventTap)
        eventTap(eventTapUser, e);
    if (eventCount == kEventQueueSize)
    {
        // Full (a flood of controllers): the oldest goes to the engine now rather than being lost.
        deliverEngineEvent(eventQueue[0]);
        std::move(eventQueue.begin() + 1, eventQueue.begin() + eventCount, eventQueue.begin());
        --eventCount;
    }
    // Ordered by frame; equal frames keep their arrival order (a note-off before its next note-on).
    int i = eventCount;
    while (i > 0 && eventQueue[static_cast<size_t>(i - 1)].frame > e.frame)
    {
        eventQueue[static_cast<size_t>(i)] = eventQueue[static_cast<size_t>(i - 1)];
        --i;
    }
    eventQueue[static_cast<size_t>(i)] = e;
    ++eventCount;
}

void PulseGarden::deliverEngineEvent(const EngineEvent& e)
{
    switch (e.kind)
    {
        case EngineEvent::kNote:
            engine.noteEvent(e.data, e.value, 0, e.channel);
            break;
        case EngineEvent::kController:
            engine.midiEvent(e.data, e.value, e.channel);
            break;
        case EngineEvent::kKeyPressure:
            engine.setAftertouch(e.value, e.data, e.channel);
            break;
        default:
            break;
    }
}

void PulseGarden::deliverDueEvents(int64_t tickFrame)
{
    int done = 0;
    while (done < eventCount && eventQueue[static_cast<size_t>(done)].frame + kLatency <= tickFrame)
        deliverEngineEvent(eventQueue[static_cast<size_t>(done++)]);
    if (done > 0)
    {
        std::move(eventQueue.begin() + done, eventQueue.begin() + eventCount, eventQueue.begin());
        eventCount -= done;
    }
}

void PulseGarden::clearEngineEvents()
{
    eventCount = 0;
    frameClock = 0;
}

void PulseGarden::handleMidi(const IMidiMsg& msg, int64_t frame)
{
    const int kind = msg.mStatus >> 4;
    const int ch = msg.mStatus & 0x0F;
    switch (kind)
    {
        case IMidiMsg::kNoteOn:
        case IMidiMsg::kNoteOff:
        {
            const int note = msg.mData1;
            const bool on = kind == IMidiMsg::kNoteOn;
            if (note % 12 < 8 || synthTrack() >= 0.f)
            {
                queueEngineEvent({frame, EngineEvent::kNote, note, on ? msg.mData2 / 127.f : 0.f, ch});
                break;
            }
            // Kit mode: A, A sharp and B of every octave are transport keys.
            switch (note % 12)
            {
                case 9: // play while held
                    sequencerPlaying.store(on && msg.mData2 > 0 ? 1 : 0);
                    resetDone.store(0);
                    break;
                case 10:
                    if (on)
                    {
                        sequencerPlaying.store(1);
                        resetDone.store(0);
                    }
                    break;
                case 11:
                    if (on)
                    {
                        sequencerPlaying.store(0);
                        resetDone.store(0);
                    }
                    break;
                default:
                    break;
            }
            break;
        }
        case IMidiMsg::kPolyAftertouch:
            queueEngineEvent({frame, EngineEvent::kKeyPressure, msg.mData1, msg.mData2 / 127.f, ch});
            break;
        case IMidiMsg::kControlChange:
            queueEngineEvent({frame, EngineEvent::kController, 1000 + msg.mData1, msg.mData2 / 127.f, ch});
            break;
        case IMidiMsg::kChannelAftertouch:
            queueEngineEvent({frame, EngineEvent::kController, 1, msg.mData1 / 127.f, ch});
            break;
        case IMidiMsg::kPitchWheel:
            queueEngineEvent({frame, EngineEvent::kController, 0,
                              static_cast<float>(msg.mData2 * 128 + msg.mData1 - 8192) / 8192.f, ch});
            break;
        default:
            break;
    }
}

void PulseGarden::sequencerEvents(int last, int64_t start, int n)
{
    for (int t = 0; t <= last; ++t)
    {
        const int e = sequencer.getNoteEventForSlot(t);
        if (e < 0)
            continue;
        // The event's own frame inside the sub-block, from where the step found it.
        const double frac = sequencer.trackStates[static_cast<size_t>(t)].eventFrac;
        const double at = std::clamp(frac, -1.0, 1.0) * n;
        queueEngineEvent({start + static_cast<int64_t>(std::ceil(at)), EngineEvent::kNote, kTrackNoteBase + t,
                          e / 127.f, 0});
    }
}

void PulseGarden::ProcessBlock(sample**, sample** outputs, int nFrames)
{
    DenormalGuard denormals;
    blockSize = nFrames;
    outputChannels = MaxNChannels(kOutput);

    const ITimeInfo& time = GetTimeInfo();
    Param& hostSync = sequencer.params[DrumSequencer::kHostSync];
    Param& bpm = sequencer.params[DrumSequencer::kBPM];
    const bool sync = hostSync.getEffective() > 0.f;
    const int transport = time.mTransportIsRunning ? 1 : 0;
    double pending = 0.0;
    if (!sync)
        lastTransport = -1;
    else
    {
        // The framework keeps the host tempo positive and finite and the position finite.
        bpm.setVal(static_cast<float>(time.mTempo));
        const bool started = transport == 1 && lastTransport != 1;
        if (transport != lastTransport)
            sequencerPlaying.store(transport);
        lastTransport = transport;
        const double steps = sequencer.numSteps;
        double d = std::fmod(4.0 * time.mPPQPos - sequencer.pos, steps);
        if (d > steps / 2)
            d -= steps;
        else if (d < -steps / 2)
            d += steps;
        if (started)
        {
            // A start lands on the host's position exactly (pre-roll included): smoothing the
            // difference would play the first step early.
            sequencer.seek(4.0 * time.mPPQPos);
        }
        else if (transport || !sequencerPlaying.load(std::memory_order_relaxed))
        {
            if (std::fabs(d) > 0.5)
                sequencer.seek(4.0 * time.mPPQPos);
            else
                pending = d * 60.0 / (4.0 * time.mTempo);
        }
    }

    engine.tempo = bpm.getEffective();
    engine.mods.bpm = static_cast<float>(engine.tempo);
    engine.hostPlaying = transport || sequencerPlaying.load(std::memory_order_relaxed);
    // Beats per frame of the host's song position, advanced per sub-block so that beat-synced
    // modulation sees every tick's own position.
    const double beatsPerFrame = sampleRate > 0.f ? time.mTempo / 60.0 / sampleRate : 0.0;

    // An engine that was never prepared for a rate cannot render: silence (outputs come zeroed,
    // and the engine adds into them as they come).
    engine.outputsZeroed = true;
    const bool ready = engine.sampleRate > 0.f && sampleRate > 0.f;
    int start = 0;
    while (ready && start < nFrames)
    {
        int n = engine.samplesToTick > 0 ? engine.samplesToTick : kSynthHop;
        n = std::min(n, nFrames - start);
        const int64_t at = frameClock + start;

        engine.songPos = transport ? time.mPPQPos + start * beatsPerFrame : sequencer.phase / 4.0;
        if (resetDone.load(std::memory_order_relaxed) == 0)
        {
            // A play or stop request: sounding notes end, and the sequencer rewinds before it
            // plays again, so that its first step sounds once.
            sequencerEvents(sequencer.stop(), at, n);
            sequencer.reset();
            resetDone.store(1);
        }
        if (sequencerPlaying.load(std::memory_order_relaxed))
        {
            const double dt = n / static_cast<double>(sampleRate);
            const double c = std::clamp(pending, -dt / 4.0, dt / 4.0);
            pending -= c;
            sequencerEvents(sequencer.step(dt + c), at, n);
        }

        while (!midiQueue.Empty() && midiQueue.Peek().mOffset < start + n)
        {
            const IMidiMsg msg = midiQueue.Peek();
            midiQueue.Remove();
            handleMidi(msg, frameClock + std::max(msg.mOffset, 0));
        }
        ApplyHostParamChanges(start + n);

        // The engine's next tick: where this sub-block starts when one is due, else its end.
        deliverDueEvents(at + std::max(engine.samplesToTick, 0));
        engine.process(outputs, n, outputChannels, start);
        start += n;
    }
    if (!ready)
    {
        // Nothing plays before activation; messages of this block are dropped with it.
        while (!midiQueue.Empty() && midiQueue.Peek().mOffset < nFrames)
            midiQueue.Remove();
    }
    midiQueue.Flush(nFrames);
    frameClock += nFrames;
}
