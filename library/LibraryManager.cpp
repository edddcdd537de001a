#include "LibraryManager.h"

#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"

namespace
{
const juce::Identifier nameKey { "name" };
const juce::Identifier idKey { "id" };
const juce::Identifier ownedKey { "owned" };

/** The product's (or its pack's) folder in each preset root, shared root first. */
juce::Array<juce::File> presetFolders (const juce::String& productName, const juce::String& packName = {})
{
    juce::Array<juce::File> folders;
    const auto product = SafeFiles::legalFileNameSegment (productName);
    const auto pack = SafeFiles::legalFileNameSegment (packName);
    if (product.isEmpty() || (packName.isNotEmpty() && pack.isEmpty()))
        return folders;

    for (const auto& root : { sharedPresetsFolder, userPresetsFolder })
    {
        auto folder = root.getChildFile (product);
        folders.add (pack.isEmpty() ? folder : folder.getChildFile (pack));
    }
    return folders;
}

juce::StringArray sortedUniqueNames (const juce::Array<juce::File>& folders, int whatToFind, const juce::String& pattern)
{
    juce::StringArray names;
    for (const auto& folder : folders)
        for (const auto& found : folder.findChildFiles (whatToFind, false, pattern))
            names.addIfNotAlreadyThere (found.getFileNameWithoutExtension());
    names.sort (true);
    return names;
}
} // namespace

LibraryManager::LibraryManager()
{
    library.addChild (samples, 0, nullptr);
    library.addChild (presets, 0, nullptr);
    library.addChild (packs, 0, nullptr);
}

LibraryManager::~LibraryManager() = default;

juce::ValueTree LibraryManager::productChild (juce::ValueTree& parent, const juce::String& productName)
{
    if (productName.isEmpty())
        return {};
    return parent.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (lock);
    return productChild (presets, productName);
}

juce::ValueTree LibraryManager::getPresetInfo (const juce::String& productName, const juce::String& presetName)
{
    const juce::ScopedLock sl (lock);
    return getPresetsTree (productName).getChildWithProperty (nameKey, presetName);
}

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName)
{
    const juce::ScopedLock sl (lock);
    auto productPacks = productChild (packs, productName);
    if (! productPacks.isValid())
        return {};

    auto pack = productPacks.getChildWithProperty (nameKey, packName);
    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack", { { nameKey, packName } });
        productPacks.appendChild (pack, nullptr);
    }
    return pack;
}

juce::StringArray LibraryManager::getPresetPackNames (const juce::String& productName)
{
    return sortedUniqueNames (presetFolders (productName), juce::File::findDirectories, "*");
}

juce::StringArray LibraryManager::getPresetFileNames (const juce::String& productName, const juce::String& packName)
{
    return sortedUniqueNames (presetFolders (productName, packName), juce::File::findFiles, "*.fx");
}

void LibraryManager::updateSampleInfo (const juce::ValueTree& info)
{
    const int clipId = info.getProperty (idKey, -1);
    if (clipId == -1)
        return;

    const juce::ScopedLock sl (lock);
    auto entry = samples.getChildWithProperty (idKey, clipId);
    if (! entry.isValid())
    {
        entry = juce::ValueTree ("sample", { { idKey, clipId } });
        samples.appendChild (entry, nullptr);
    }

    for (int i = 0; i < info.getNumProperties(); ++i)
        entry.setProperty (info.getPropertyName (i), info.getProperty (info.getPropertyName (i)), nullptr);
}

juce::ValueTree LibraryManager::getSampleInfo (int clipId)
{
    if (clipId == -1)
        return {};

    const juce::ScopedLock sl (lock);
    return samples.getChildWithProperty (idKey, clipId);
}

bool LibraryManager::isSampleOwned (int clipId)
{
    return getSampleInfo (clipId).getProperty (ownedKey, false);
}
