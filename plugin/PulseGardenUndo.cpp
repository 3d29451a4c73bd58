// The sound undo ring: snapshots of the edited pad's two layers. Position p lives in slot
// p mod kUndoSlots; the ring holds the positions undoBottom up to undoTop, at most 89 of them.

#include "plugin/PulseGarden.h"

#include "engine/EngineCats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kUndoLevels = PulseGarden::kUndoSlots - 1;
constexpr int kKeyZ = 90;

int slotOf(int position) { return position % PulseGarden::kUndoSlots; }
} // namespace

void PulseGarden::addBlobUndo(bool reset)
{
    PadData& pad = engine.pads[currentPad].sound;
    if (reset || undoRing.empty())
    {
        undoRing.resize(kUndoSlots);
        undoPos = undoTop = undoBottom = 0;
        undoRing[0].sound.copyFrom(pad);
        return;
    }
    ++undoPos;
    undoTop = undoPos; // a new edit drops the redo branch
    undoBottom = std::max(undoBottom, undoPos - kUndoLevels);
    undoRing[static_cast<size_t>(slotOf(undoPos))].sound.copyFrom(pad);
    modifiedCount.fetch_add(1, std::memory_order_relaxed);
}

void PulseGarden::undo(int d)
{
    // A ring never started holds nothing, not even the position it points at.
    if (undoRing.empty())
        return;
    if (d < undoBottom - undoPos || d > undoTop - undoPos)
        return;
    undoPos += d;
    // The copy advances the layers' change counters: the engine publishes it at the next idle tick.
    engine.pads[currentPad].sound.copyFrom(undoRing[static_cast<size_t>(slotOf(undoPos))].sound);
    refreshGui();
}

int PulseGarden::numUndoLevels(int d) const
{
    if (d < 0)
        return undoPos - undoBottom;
    if (d > 0)
        return undoTop - undoPos;
    return -1;
}

bool PulseGarden::onKeypress(int key, bool isKeyUp, bool control, bool shift, bool alt)
{
    if (key != kKeyZ || !control || alt)
        return false;
    // The key is taken either way, so that the host does not act on it too; it acts on key-down.
    if (!isKeyUp)
        undo(shift ? 1 : -1);
    return true;
}

void PulseGarden::reflect(int axis)
{
    const Param& transform = engine.params[static_cast<size_t>(
        engine.cats.id(EngineCats::kTracks, currentPad, EngineCats::Track::kTransform))];
    const float u = transform.convertValToUnit(transform.getEffective());
    PadData& pad = engine.pads[currentPad].sound;
    // A layer the mix does not hear at all stays as it is.
    if (std::fabs(u) < 0.999f)
        pad.a.reflect(axis);
    if (std::fabs(1.f - u) < 0.999f)
        pad.b.reflect(axis);
    addBlobUndo(false);
}
