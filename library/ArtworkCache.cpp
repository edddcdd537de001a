#include "library/ArtworkCache.h"

#include "framework/SafeFiles.h"
#include "web/PictureLoader.h"

#include <algorithm>

JUCE_IMPLEMENT_SINGLETON (ArtworkCache)

ArtworkCache::~ArtworkCache()
{
    clearSingletonInstance();
}

ArtworkCache::Lookup ArtworkCache::find (const juce::File& file, std::weak_ptr<void> owner, std::function<void()> arrived)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return getInstance()->lookUp (file, std::move (owner), std::move (arrived));
}

ArtworkCache::Lookup ArtworkCache::lookUp (const juce::File& file, std::weak_ptr<void> owner, std::function<void()> arrived)
{
    const auto path = file.getFullPathName();
    const auto stamp = SafeFiles::stampOf (file);
    auto known = entries.find (path);
    if (known != entries.end() && known->second.stamp == stamp)
    {
        auto& entry = known->second;
        entry.lastAsked = ++askCounter;
        if (entry.status == Status::waiting && arrived)
            entry.waiters.push_back ({ std::move (owner), std::move (arrived) });
        return { entry.status, entry.image };
    }

    // New, or changed since it was decoded: decode it (again). Waiters of an older decode
    // are told when this one ends.
    auto& entry = entries[path];
    entry.stamp = stamp;
    entry.status = Status::waiting;
    entry.image = {};
    entry.lastAsked = ++askCounter;
    entry.generation = ++nextGeneration;
    if (arrived)
        entry.waiters.push_back ({ std::move (owner), std::move (arrived) });
    letGoOfOldest();

    PictureLoader::loadFile (file, maxSide, alive, [this, path, generation = entry.generation] (juce::Image image)
    {
        decoded (path, generation, std::move (image));
    });
    return { Status::waiting, {} };
}

void ArtworkCache::decoded (const juce::String& path, int generation, juce::Image image)
{
    const auto known = entries.find (path);
    if (known == entries.end() || known->second.generation != generation)
        return;  // let go of meanwhile, or superseded by a newer decode of a changed file

    // The waiters look first, so each one finds the picture it waited for; only then may the
    // cache let go of it. It keeps the time it was asked for: when a decode ends says nothing
    // about whether the picture is still wanted.
    auto& entry = known->second;
    entry.status = image.isValid() ? Status::ready : Status::refused;
    entry.image = std::move (image);
    const auto waiters = std::exchange (entry.waiters, {});
    for (const auto& waiter : waiters)
        if (! waiter.owner.expired())
            waiter.arrived();  // may look the file up again, or drop this cache's entries
    letGoOfOldest();
}

void ArtworkCache::letGoOfOldest()
{
    // Only decoded pictures count: a file still decoding holds no picture, and letting go of
    // one that has arrived because others are still on their way would only decode it again.
    const auto isDone = [] (const auto& item) { return item.second.status != Status::waiting; };
    auto numDone = std::count_if (entries.begin(), entries.end(), isDone);
    for (; numDone > maxKept; --numDone)
    {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (isDone (*it) && (oldest == entries.end() || it->second.lastAsked < oldest->second.lastAsked))
                oldest = it;
        entries.erase (oldest);
    }
}
