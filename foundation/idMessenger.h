#pragma once
// A small publish-subscribe registry: listeners register for integer ids and receive every
// event sent under an id they registered for, in registration order, once per registration.
// The messenger does not own its listeners. No locks: register, remove and send on one thread.

#include <map>
#include <vector>

#include "foundation/SynthEvent.h"

class idListener;

class idMessenger
{
public:
    // Appends listener to the id's list (no duplicate check).
    void addListenerForId(idListener* listener, int id);
    // Removes every occurrence of listener from every list; emptied lists stay.
    void removeListener(idListener* listener);
    // Calls onMessage on every listener of the id's list in order; an unknown id does nothing.
    void sendMessage(int id, const SynthEvent& event);

    std::map<int, std::vector<idListener*>> listeners;
};
