/*
 * Checks how idMessenger hands SynthEvents to the idListeners registered under an id. A listener
 * joins an id's list with addID, through the messenger pointer it stores. sendMessage calls
 * onMessage on each entry of that id's list in the order the entries joined. removeListener, or
 * destroying the listener, takes out every entry of that listener. The tests read the messenger's
 * listeners map directly, so they rely on it mapping each id to a list of listener pointers.
 */
#include "foundation/idListener.h"
#include "foundation/idMessenger.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Recorder : idListener
{
    // addID goes through the inherited messenger pointer, so it must be set before any addID.
    explicit Recorder(idMessenger* m) { messenger = m; }
    void onMessage(const SynthEvent& event) override { received.push_back(event.value); }
    std::vector<float> received;
};

// Counts a listener's entries under all ids by scanning the map. A pointer listed twice under one
// id counts twice.
size_t occurrences(const idMessenger& m, const idListener* l)
{
    size_t n = 0;
    for (const auto& [id, list] : m.listeners)
        for (const idListener* x : list)
            n += x == l;
    return n;
}
} // namespace

TEST(idMessenger, DuplicateRegistrationReceivesTwice)
{
    idMessenger m;
    Recorder r(&m);
    r.addID(3);
    // A second addID of the same id adds a second entry, so one send reaches r twice.
    r.addID(3);
    SynthEvent e;
    e.value = 1.5f;
    m.sendMessage(3, e);
    EXPECT_EQ(r.received, (std::vector<float>{1.5f, 1.5f}));
    // One removeListener drops both entries, so the next send adds nothing.
    m.removeListener(&r);
    m.sendMessage(3, e);
    EXPECT_EQ(r.received.size(), 2u);
    EXPECT_EQ(m.listeners.count(3), 1u);  // the emptied list stays
}

TEST(idMessenger, UnknownAndEmptyIdsDoNothing)
{
    idMessenger m;
    // Sending to an id that has no list is a no-op.
    m.sendMessage(9, SynthEvent());
    EXPECT_TRUE(m.listeners.empty());  // not added by sending
    Recorder r(&m);
    r.addID(1);
    m.removeListener(&r);
    m.sendMessage(1, SynthEvent());
    EXPECT_TRUE(r.received.empty());
}

TEST(idMessenger, OrderAndIds)
{
    idMessenger m;
    std::vector<int> order;
    struct Tagged : idListener
    {
        Tagged(idMessenger* m_, std::vector<int>* o, int t) : order(o), tag(t) { messenger = m_; }
        void onMessage(const SynthEvent&) override { order->push_back(tag); }
        std::vector<int>* order;
        int tag;
    };
    Tagged a(&m, &order, 1), b(&m, &order, 2), c(&m, &order, 3);
    // b joins id 5 before a, so the result {2, 1} follows the order of addID, not of construction.
    // c, on id 6, is never called.
    b.addID(5);
    a.addID(5);
    c.addID(6);
    m.sendMessage(5, SynthEvent());
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(idMessenger, DestroyedListenerLeavesNoPointer)
{
    idMessenger m;
    Recorder keep(&m);
    keep.addID(1);
    idListener* gone = nullptr;
    {
        Recorder r(&m);
        r.addID(1);
        r.addID(2);
        r.addID(1);
        // The address is kept only to compare against after r is gone. It is never dereferenced.
        gone = &r;
        EXPECT_EQ(occurrences(m, gone), 3u);
    }
    // Zero here means r's destructor took out all three entries, including the one under id 2.
    EXPECT_EQ(occurrences(m, gone), 0u);
    m.sendMessage(1, SynthEvent());
    // keep still gets the message, so only r's entries were removed.
    EXPECT_EQ(keep.received.size(), 1u);
}
