#include "library/LibraryContent.h"

#include "framework/PropertyIds.h"

namespace
{
/** Entries handled between two questions whether to stop. */
constexpr int entriesBetweenStopChecks = 512;

bool timeToAsk (int count, const std::function<bool()>& shouldStop)
{
    return count % entriesBetweenStopChecks == 0 && shouldStop && shouldStop();
}

/** The keys an entry is found by, most telling first: its "id", its "name", its "path". */
juce::StringArray keysOf (const juce::ValueTree& entry)
{
    juce::StringArray keys;
    if (const auto id = entry[ID::id].toString(); id.isNotEmpty() && id != "-1")
        keys.add ("id:" + id);
    if (const auto name = entry[ID::name].toString(); name.isNotEmpty())
        keys.add ("name:" + name);
    if (const auto path = entry[ID::path].toString(); path.isNotEmpty())
        keys.add ("path:" + path);
    return keys;
}

bool indexEntries (const juce::Array<juce::ValueTree>& entries, LibraryContent::EntryIndex& index,
                   const std::function<bool()>& shouldStop)
{
    index.reserve ((size_t) entries.size() * 2);
    for (int i = 0; i < entries.size(); ++i)
    {
        if (timeToAsk (i, shouldStop))
            return false;
        for (const auto& key : keysOf (entries.getReference (i)))
            index.emplace (key, entries.getReference (i));  // the first entry of a key is the one found
    }
    return true;
}

juce::Array<juce::ValueTree> childrenOf (const juce::ValueTree& tree)
{
    juce::Array<juce::ValueTree> children;
    children.ensureStorageAllocated (tree.getNumChildren());
    for (const auto& child : tree)
        children.add (child);
    return children;
}

/** Takes a list's entries out of their parsed tree, keeping their order. */
bool takeOut (juce::ValueTree tree, LibraryContent::List& list, const std::function<bool()>& shouldStop)
{
    list.holder = tree;
    list.entries = childrenOf (tree);
    // A tree has one parent: each entry leaves the parsed one here, where nobody waits for it.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        if (timeToAsk (i, shouldStop))
            return false;
        tree.removeChild (i, nullptr);
    }
    return indexEntries (list.entries, list.index, shouldStop);
}

/** Removes "checkedServer" from the tree and from all its descendants: which packs were asked
    about lasts one run. False when `shouldStop` said so before it was done. */
bool clearCheckedServer (juce::ValueTree tree, const std::function<bool()>& shouldStop)
{
    // Tens of thousands of packs, each with its list of presets: walked without recursing.
    juce::Array<juce::ValueTree> toVisit;
    toVisit.add (tree);
    for (int visited = 0; ! toVisit.isEmpty(); ++visited)
    {
        if (timeToAsk (visited, shouldStop))
            return false;
        auto next = toVisit.removeAndReturn (toVisit.size() - 1);
        next.removeProperty (ID::checkedServer, nullptr);
        for (const auto& child : next)
            toVisit.add (child);
    }
    return true;
}

/** What only the saved entry knew goes into the earlier one, which says the newer things. */
void completeFrom (juce::ValueTree earlier, juce::ValueTree saved)
{
    for (int i = 0; i < saved.getNumProperties(); ++i)
        if (const auto key = saved.getPropertyName (i); ! earlier.hasProperty (key))
            earlier.setProperty (key, saved[key], nullptr);
    if ((bool) saved[ID::owned])
        earlier.setProperty (ID::owned, true, nullptr);  // a purchase is never taken back

    for (const auto& child : childrenOf (saved))
        if (! earlier.getChildWithName (child.getType()).isValid())
        {
            saved.removeChild (child, nullptr);
            earlier.appendChild (child, nullptr);
        }
}

/** An entry the live tree got before the read was taken in: it takes its saved counterpart's
    place (and what only that one knew), or goes at the end when it has none. */
void placeEarlierEntry (juce::ValueTree target, juce::ValueTree earlier, const LibraryContent::EntryIndex& index)
{
    for (const auto& key : keysOf (earlier))
    {
        const auto found = index.find (key);
        if (found == index.end() || found->second.getParent() != target)
            continue;  // none, or already taken by another earlier entry
        auto saved = found->second;
        completeFrom (earlier, saved);
        const int position = target.indexOf (saved);
        target.removeChild (position, nullptr);
        target.addChild (earlier, position, nullptr);
        return;
    }
    target.appendChild (earlier, nullptr);
}

/** Fills a live list that keeps its identity with the saved entries. */
void takeInList (juce::ValueTree target, LibraryContent::List& list)
{
    const auto earlier = childrenOf (target);
    target.removeAllChildren (nullptr);
    for (const auto& entry : list.entries)
        target.appendChild (entry, nullptr);
    for (const auto& entry : earlier)
        placeEarlierEntry (target, entry, list.index);
}
} // namespace

bool LibraryContent::isKeptInPlace (const juce::String& name)
{
    return name == ID::Samples.toString() || name == ID::Presets.toString() || name == ID::Packs.toString();
}

bool LibraryContent::prepare (const juce::String& name, juce::ValueTree stored, File& file,
                              const std::function<bool()>& shouldStop)
{
    if (! stored.hasType (name))
    {
        // A file holds its tree under its own name; one stored under another is taken as it.
        juce::ValueTree named (name);
        named.copyPropertiesFrom (stored, nullptr);
        const auto children = childrenOf (stored);
        stored.removeAllChildren (nullptr);
        for (const auto& child : children)
            named.appendChild (child, nullptr);
        stored = named;
    }
    file.tree = stored;
    if ((stored.hasType (ID::Packs) || stored.hasType (ID::AudioPacks)) && ! clearCheckedServer (stored, shouldStop))
        return false;

    if (! isKeptInPlace (name))
    {
        file.replacesLive = true;
        return indexEntries (childrenOf (stored), file.index, shouldStop);
    }

    if (stored.hasType (ID::Samples))
    {
        file.lists.emplace_back();
        return takeOut (stored, file.lists.back(), shouldStop);
    }

    // "Presets" and "Packs" hold one list per product: each product's tree may be held already.
    const auto products = childrenOf (stored);
    stored.removeAllChildren (nullptr);
    for (const auto& product : products)
    {
        file.lists.emplace_back();
        if (! takeOut (product, file.lists.back(), shouldStop))
            return false;
    }
    return true;
}

void LibraryContent::takeIn (File& file, juce::ValueTree& live, juce::ValueTree root)
{
    if (file.replacesLive)
    {
        for (const auto& earlier : childrenOf (live))
        {
            live.removeChild (earlier, nullptr);
            placeEarlierEntry (file.tree, earlier, file.index);
        }
        const int position = root.indexOf (live);
        root.removeChild (live, nullptr);
        root.addChild (file.tree, position, nullptr);
        live = file.tree;
        return;
    }

    live.copyPropertiesFrom (file.tree, nullptr);
    for (auto& list : file.lists)
    {
        if (list.holder == file.tree)
        {
            takeInList (live, list);
            continue;
        }
        auto product = live.getChildWithName (list.holder.getType());
        if (product.isValid())
            product.copyPropertiesFrom (list.holder, nullptr);  // taken before the read was in: it stays the one
        else
            live.appendChild (product = list.holder, nullptr);
        takeInList (product, list);
    }
}
