#include "library/LibraryReader.h"

#include "framework/HandedOffWork.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "library/LibraryManager.h"

namespace
{
/** Entries moved between two questions whether to stop. */
constexpr int entriesBetweenStopChecks = 512;

/** Moves the stored tree's children into the live one, in their order: a large library holds
    tens of thousands of entries, which are taken as they were read rather than copied. False
    when `shouldStop` said so before all were moved. */
bool moveChildren (juce::ValueTree stored, juce::ValueTree live, const std::function<bool()>& shouldStop)
{
    juce::Array<juce::ValueTree> children;
    children.ensureStorageAllocated (stored.getNumChildren());
    for (const auto& child : stored)
        children.add (child);
    stored.removeAllChildren (nullptr);  // a tree has one parent: each leaves the stored one first

    live.removeAllChildren (nullptr);
    for (int i = 0; i < children.size(); ++i)
    {
        if (i % entriesBetweenStopChecks == 0 && shouldStop())
        {
            HandedOffWork::release (std::move (children));  // freed off the thread that waits for this one
            return false;
        }
        live.appendChild (children.getReference (i), nullptr);
    }
    return true;
}

/** Replaces the live tree's content by the stored one. The per-product trees of "Presets"
    and "Packs" keep their identity: processors may already hold them. False when stopped
    half-way. */
bool installStoredTree (juce::ValueTree live, const juce::ValueTree& stored, const std::function<bool()>& shouldStop)
{
    live.copyPropertiesFrom (stored, nullptr);
    const bool perProduct = live.hasType (ID::Presets) || live.hasType (ID::Packs);
    if (! perProduct)
        return moveChildren (stored, live, shouldStop);

    for (const auto& product : stored)
    {
        auto liveProduct = live.getOrCreateChildWithName (product.getType(), nullptr);
        liveProduct.copyPropertiesFrom (product, nullptr);
        if (! moveChildren (product, liveProduct, shouldStop))
            return false;
    }
    return true;
}
} // namespace

LibraryReader::LibraryReader (LibraryManager& manager, juce::ValueTree libraryRoot)
    : juce::Thread ("Library Reader"), owner (manager), root (std::move (libraryRoot))
{
}

LibraryReader::~LibraryReader()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);  // every step of a read, the parse included, watches for the exit
}

void LibraryReader::run()
{
    const auto askedToExit = [this] { return threadShouldExit(); };

    // What the last instance to close left to be written is written first: reading before
    // that would take the files as they were.
    if (! HandedOffWork::waitUntilDone (askedToExit))
        return;

    const juce::ScopedLock sl (owner.lock);
    owner.readPathListFile();

    // A read this thread is asked to stop is not done: the library is then never marked
    // loaded (so nothing is written over its files when it goes), and no file is taken for
    // unreadable because of it. Nor does it leave work to wait for: every loop below asks.
    for (const auto& name : LibraryManager::contentFileNames())
    {
        if (threadShouldExit())
            return;

        const auto file = LibraryManager::libraryFolder().getChildFile (name);
        juce::ValueTree stored;
        const auto read = SafeFiles::readValueTreeFile (file, stored, LibraryManager::contentFileLimits(),
                                                        SafeFiles::WhenAskedToExit::stop);
        if (read.wasStopped())
            return;
        if (read.failed())
        {
            owner.libraryFileUnreadable (name, file, read.getErrorMessage());
            continue;
        }
        if (! stored.isValid())
        {
            // An empty file is what a write cut short leaves (a crash, a full disk), never one
            // the library wrote: what it held is lost to this read, so it is kept and the user
            // told, as for a file that does not parse.
            if (file.existsAsFile() && file.getSize() == 0)
                owner.libraryFileUnreadable (name, file, "Empty (0 bytes): " + file.getFullPathName());
            else
                owner.libraryFileMissing (name);  // written when the library goes, even unchanged
            continue;
        }

        const bool installed = installStoredTree (root.getOrCreateChildWithName (name, nullptr), stored, askedToExit);
        HandedOffWork::release (std::move (stored));  // what is left of it (a stop half-way)
        if (! installed)
            return;
    }

    if (! clearCheckedServer (root.getChildWithName (ID::Packs), askedToExit)
        || ! clearCheckedServer (root.getChildWithName (ID::AudioPacks), askedToExit))
        return;
    owner.finishLoading();
}

bool clearCheckedServer (juce::ValueTree tree, const std::function<bool()>& shouldStop)
{
    // Tens of thousands of packs, each with its list of presets: walked without recursing.
    juce::Array<juce::ValueTree> toVisit;
    if (tree.isValid())
        toVisit.add (tree);
    for (int visited = 0; ! toVisit.isEmpty(); ++visited)
    {
        if (shouldStop && visited % entriesBetweenStopChecks == 0 && shouldStop())
            return false;
        auto next = toVisit.removeAndReturn (toVisit.size() - 1);
        next.removeProperty (ID::checkedServer, nullptr);
        for (const auto& child : next)
            toVisit.add (child);
    }
    return true;
}
