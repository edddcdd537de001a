#include "library/LibraryReader.h"

#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "library/LibraryManager.h"

namespace
{
/** Replaces the live tree's content by the stored one. The per-product trees of "Presets"
    and "Packs" keep their identity: processors may already hold them. */
void copyStoredTree (juce::ValueTree live, const juce::ValueTree& stored)
{
    const bool perProduct = live.hasType (ID::Presets) || live.hasType (ID::Packs);
    if (! perProduct)
    {
        live.copyPropertiesAndChildrenFrom (stored, nullptr);
        return;
    }

    live.copyPropertiesFrom (stored, nullptr);
    for (const auto& product : stored)
        live.getOrCreateChildWithName (product.getType(), nullptr).copyPropertiesAndChildrenFrom (product, nullptr);
}
} // namespace

LibraryReader::LibraryReader (LibraryManager& manager, juce::ValueTree libraryRoot)
    : juce::Thread ("Library Reader"), owner (manager), root (std::move (libraryRoot))
{
}

LibraryReader::~LibraryReader()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void LibraryReader::run()
{
    const juce::ScopedLock sl (owner.lock);

    for (const auto& name : LibraryManager::contentFileNames())
    {
        if (threadShouldExit())
            return;  // not loaded: nothing will be written over the files at exit

        const auto file = LibraryManager::libraryFolder().getChildFile (name);
        juce::ValueTree stored;
        if (const auto read = SafeFiles::readValueTreeFile (file, stored, LibraryManager::contentFileLimits()); read.failed())
        {
            owner.libraryFileUnreadable (name, read.getErrorMessage());
            continue;
        }

        if (stored.isValid())
            copyStoredTree (root.getOrCreateChildWithName (name, nullptr), stored);
    }

    clearCheckedServer (root.getChildWithName (ID::Packs));
    clearCheckedServer (root.getChildWithName (ID::AudioPacks));
    owner.finishLoading();
}

void clearCheckedServer (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;
    tree.removeProperty (ID::checkedServer, nullptr);
    for (auto child : tree)
        clearCheckedServer (child);
}
