#pragma once
// A receiver of id-keyed messages. It registers with one messenger for the ids it wants and
// leaves every list of that messenger when it is destroyed.

#include "foundation/SynthEvent.h"

class idMessenger;

class idListener
{
public:
    virtual ~idListener();
    // Called by idMessenger::sendMessage on the sender's thread.
    virtual void onMessage(const SynthEvent& event) = 0;

    // Registers with messenger for id (again, when already registered). Same thread as sending.
    void addID(int id);

    idMessenger* messenger = nullptr;  // not owned
};
