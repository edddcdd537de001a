#include "PresetSearcher.h"

#include "framework/MySharedData.h"
#include "framework/PresetFiles.h"
#include "framework/PresetLibrary.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& owner)
    : juce::Thread ("Preset Searching"),
      processor (&owner),
      sharedData (MySharedData::getInstance())
{
}

void InternalPlugin::PresetSearcher::startWatching()
{
    startTimer (timerIntervalMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stopTimer();
    stop();
}

void InternalPlugin::PresetSearcher::stop()
{
    // Asked and joined, never killed: a thread killed while it reads a large preset left its
    // reads to run on into freed memory. Its loops check between files, and a read asked to
    // stop ends within milliseconds.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool InternalPlugin::PresetSearcher::requestScan()
{
    auto* owner = processor.get();
    if (owner == nullptr || ! owner->isMasterProcessor() || isThreadRunning())
        return false;
    processorName = owner->getName();
    scanned = true;
    mode = scanMode;
    startThread (juce::Thread::Priority::normal);
    return true;
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    auto* owner = processor.get();
    if (owner == nullptr)
        return;
    if (! owner->isMasterProcessor() || indexBuilt)
    {
        stopTimer();
        return;
    }
    if (isThreadRunning())
        return;

    // The preset list is filled from the files once at start, so that program changes can
    // step before anything else asked for a scan.
    if (! scanned)
    {
        requestScan();
        return;
    }

    // The index is built on the saved library: before it is read (the library's jobs start when
    // the host prepares an instance or opens its editor) its entries are not there yet.
    auto* library = sharedData->getLibraryManager();
    if (library != nullptr && ! library->isLibraryLoaded())
        return;

    // The worker gets what it needs of the shared tree as plain names.
    processorName = owner->getName();
    entriesWithoutId.clear();
    if (library != nullptr)
    {
        const juce::ScopedLock sl (library->lock);
        for (const auto& entry : library->getPresetsTree (processorName))
            if (! entry.hasProperty (ID::id) && entry[ID::name].toString().isNotEmpty())
                entriesWithoutId.add (entry[ID::name].toString());
    }
    mode = indexMode;
    startThread (juce::Thread::Priority::low);
}

void InternalPlugin::PresetSearcher::run()
{
    switch (mode.load())
    {
        case scanMode:  scanPresetFiles(); break;
        case indexMode: indexLibraryPresets(); break;
        default: break;
    }
}

//==============================================================================
void InternalPlugin::PresetSearcher::scanPresetFiles()
{
    if (threadShouldExit())
        return;

    // A file where the preset folder belongs is the user's: it is kept, and nothing is created.
    if (! userPresetsFolder.existsAsFile())
        userPresetsFolder.createDirectory();

    juce::StringArray found;
    for (const auto& root : { sharedPresetsFolder, userPresetsFolder })
        if (const auto folder = PresetFiles::processorFolder (root, processorName); folder.isDirectory())
            scanPresetFolder (folder, found);
    if (threadShouldExit())
        return;

    if (auto* owner = processor.get())
    {
        {
            const juce::ScopedLock sl (owner->presetNamesLock);
            for (const auto& name : found)
                owner->presetNames.addIfNotAlreadyThere (name);
            PresetFiles::sortNames (owner->presetNames);
        }
        owner->presetListRead();
    }

    juce::WeakReference<InternalPlugin> weakOwner (processor);
    juce::MessageManager::callAsync ([weakOwner, name = processorName]
    {
        auto* owner = weakOwner.get();
        if (owner == nullptr)
            return;
        if (auto* library = owner->sharedData->getLibraryManager())
        {
            // What the processor learnt goes into the library's tree, which other threads (the
            // browser's search) read under the library's lock: a short step in memory.
            const juce::ScopedLock sl (library->lock);
            adoptLibraryTree (*owner, library->getPresetsTree (name));
        }
        owner->sendChangeMessage();
    });
    mode = scannedMode;
}

void InternalPlugin::PresetSearcher::adoptLibraryTree (InternalPlugin& owner, juce::ValueTree libraryTree)
{
    if (owner.presetsTree == libraryTree)
        return;
    // What the processor learnt before its first scan (a web answer that came first, on a
    // busy machine) goes into the library's tree with it: it is as fresh as an answer after it.
    for (const auto& learnt : owner.presetsTree)
    {
        const auto name = learnt[ID::name].toString();
        if (name.isEmpty())
            continue;
        if (auto known = libraryTree.getChildWithProperty (ID::name, name); known.isValid())
            PresetLibrary::merge (known, learnt, true);
        else
            libraryTree.appendChild (learnt.createCopy(), nullptr);
    }
    owner.presetsTree = libraryTree;
}

void InternalPlugin::PresetSearcher::scanPresetFolder (const juce::File& folder, juce::StringArray& found)
{
    // Each preset is listed under the name it stores, which is the name a load asks for: an
    // older version's shortened file name or a pack's file named otherwise shows its preset's
    // own name. Files keep their names: nothing is renamed, moved or deleted.
    PresetFiles::forEachPresetFile (folder, [&] (const juce::File&, const PresetFiles::Naming& naming, juce::Time)
    {
        if (naming.listed.trim().isNotEmpty())
            found.addIfNotAlreadyThere (naming.listed);
        return ! threadShouldExit();
    });
}

//==============================================================================
void InternalPlugin::PresetSearcher::indexLibraryPresets()
{
    if (indexBuilt)
        return;

    std::vector<FileFill> fills;
    for (const auto& name : entriesWithoutId)
    {
        if (threadShouldExit())
            return;
        const auto file = InternalPlugin::findPresetFile (processorName, name);
        juce::ValueTree tree;
        if (file == juce::File() || PresetFiles::readPresetTree (file, tree).failed())
            continue;
        // Only what the entry takes goes to the message thread: the state (as large as the
        // largest one) is freed here rather than there.
        auto part = PresetLibrary::entryPartOf (tree);
        part.setProperty (ID::pack, PresetFiles::packNameOf (file.getParentDirectory()), nullptr);
        fills.push_back ({ name, part });
    }

    juce::WeakReference<InternalPlugin> weakOwner (processor);
    auto* self = this;
    juce::MessageManager::callAsync ([weakOwner, self, fills = std::move (fills)]() mutable
    {
        // The processor owns this searcher: while it lives, so does the searcher.
        if (weakOwner.get() != nullptr)
            self->applyIndex (std::move (fills));
    });
}

void InternalPlugin::PresetSearcher::applyIndex (std::vector<FileFill> fills)
{
    auto* owner = processor.get();
    auto* library = sharedData->getLibraryManager();
    if (owner == nullptr || library == nullptr || indexBuilt)
        return;

    auto presets = library->getPresetsTree (processorName);
    const juce::ScopedLock sl (library->lock);
    for (const auto& fill : fills)
    {
        auto entry = presets.getChildWithProperty (ID::name, fill.name);
        // A file's clip describes that preset's clip: it goes to the library, never into the
        // current preset's asset.
        if (entry.isValid() && ! entry.hasProperty (ID::id))
            if (const auto asset = PresetLibrary::fillFromFile (entry, fill.fileTree); asset.isValid())
                library->updateSampleInfo (asset);
    }
    PresetLibrary::clean (presets, processorName, { userDataFolder, sharedDataFolder });

    indexBuilt = true;
    owner->sendChangeMessage();
}
