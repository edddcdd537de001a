#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cstddef>
#include <vector>

/** Objects that the editor side has dropped from a list the audio thread works on through a copy
    of its own, kept alive until that copy has moved past the change that dropped them, so the
    audio thread never releases the last reference of anything (and so never frees memory).

    The owner numbers its changes and remembers the number its audio copy last copied; an item
    retired for change n is let go once the copy has seen n. Only the editor side (message or
    worker threads) calls it: it takes its own lock, and releasing frees on the caller's thread. */
template <typename Item>
class RetireList
{
public:
    /** Keeps `item` until an audio copy that has seen change `changeNumber` lets it go. */
    void retire (Item item, juce::uint32 changeNumber)
    {
        const juce::ScopedLock sl (lock);
        entries.push_back ({ std::move (item), changeNumber });
    }

    /** Lets go of every item whose change an audio copy that has seen `copiedChanges` covers. */
    void release (juce::uint32 copiedChanges)
    {
        const juce::ScopedLock sl (lock);
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [=] (const Entry& e) { return e.changeNumber <= copiedChanges; }),
                       entries.end());
    }

    /** How many items wait for the audio copy to move on. */
    size_t size() const
    {
        const juce::ScopedLock sl (lock);
        return entries.size();
    }

private:
    struct Entry
    {
        Item item;
        juce::uint32 changeNumber;
    };
    std::vector<Entry> entries;
    mutable juce::CriticalSection lock;
};
