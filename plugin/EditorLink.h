#pragma once
// What the plug-in may ask of an open editor. The editor implements it; the plug-in finds it as
// the graphics context's control with tag 0, so plugin/ needs nothing of the editor library.
// UI thread only.

#include <array>

class PulseGarden;

// The editor sizes offered, in percent.
constexpr std::array<int, 5> kEditorSizes{100, 125, 150, 175, 200};

class EditorLink
{
public:
    // Re-reads everything a preset load or a theme change can alter and redraws.
    virtual void Refresh() = 0;
    virtual void setEditPad(int pad, bool userClick) = 0;
    // A played note: its number mod 12 and an on flag.
    virtual void padNoteEvent(int note, int on) = 0;
    // The host changed the parameter at this host index: mark the knobs bound to it.
    virtual void paramChangeWithHostId(int hostIndex) = 0;

protected:
    ~EditorLink() = default;
};

// What an editor leaves in the plug-in for its next opening: its theme tables, which live as
// long as the plug-in, so that a theme laid over them and the colours changed from the menu
// survive closing the editor. The editor makes and reads it; the plug-in only owns it.
class EditorKeep
{
public:
    virtual ~EditorKeep() = default;
};

// The open editor of the plug-in: null when no graphics context is open, when it has no control
// with tag 0, or when that control is not an editor. UI thread.
EditorLink* getGuiPtr(PulseGarden& plug);
