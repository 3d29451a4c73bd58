/*
 * Registers ids with the listener's messenger, and leaves it on destruction.
 */
#include "foundation/idListener.h"

#include "foundation/idMessenger.h"

idListener::~idListener()
{
    if (messenger)
        messenger->removeListener(this);
}

void idListener::addID(int id)
{
    if (messenger)
        messenger->addListenerForId(this, id);
}
