#include "library/ArtworkCache.h"

#include "web/PictureLoader.h"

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

ArtworkCache::Stamp ArtworkCache::stampOf (const juce::File& file)
{
    return { file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

ArtworkCache::Lookup ArtworkCache::lookUp (const juce::File& file, std::weak_ptr<void> owner, std::function<void()> arrived)
{
    const auto path = file.getFullPathName();
    const auto stamp = stampOf (file);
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

    auto& entry = known->second;
    entry.status = image.isValid() ? Status::ready : Status::refused;
    entry.image = std::move (image);
    entry.lastAsked = ++askCounter;  // the newest, so it is kept for the waiters' look
    const auto waiters = std::exchange (entry.waiters, {});
    letGoOfOldest();
    for (const auto& waiter : waiters)
        if (! waiter.owner.expired())
            waiter.arrived();  // may look the file up again, or drop this cache's entries
}

void ArtworkCache::letGoOfOldest()
{
    while ((int) entries.size() > maxKept)
    {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.status != Status::waiting && (oldest == entries.end() || it->second.lastAsked < oldest->second.lastAsked))
                oldest = it;
        if (oldest == entries.end())
            return;  // all still decoding: they stay until they end
        entries.erase (oldest);
    }
}
