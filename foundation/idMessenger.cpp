#include "foundation/idMessenger.h"

#include <algorithm>

#include "foundation/idListener.h"

void idMessenger::addListenerForId(idListener* listener, int id)
{
    listeners[id].push_back(listener);
}

void idMessenger::removeListener(idListener* listener)
{
    for (auto& [id, list] : listeners)
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void idMessenger::sendMessage(int id, const SynthEvent& event)
{
    auto it = listeners.find(id);
    if (it == listeners.end())
        return;
    std::vector<idListener*>& list = it->second;
    // The length is read again before each call: a listener may add or remove registrations.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->onMessage(event);
}
