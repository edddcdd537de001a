// Preset files of a processor (save, find, read, load, reload, register, download) and its
// index of known presets (entries, their merge rules, the preset-name list, packs).

#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetFiles.h"
#include "framework/PresetLibrary.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/SignalledWorker.h"
#include "library/LibraryManager.h"

namespace
{
const juce::String userPack { PresetFiles::userPackName }, corePack { "Core" };

/** The last preset name asked of the web service, shared by every processor of the process:
    a name is not requested twice in a row. */
juce::String lastDownloadName;
juce::CriticalSection lastDownloadLock;

void clearLastDownloadName()
{
    const juce::ScopedLock sl (lastDownloadLock);
    lastDownloadName.clear();
}

/** The preset's "name", else its "preset_name". */
juce::String presetNameOf (const juce::ValueTree& tree)
{
    const auto name = tree[ID::name].toString();
    return name.isNotEmpty() ? name : tree[ID::preset_name].toString();
}

/** A save's failure as the user is told it, logged with the preset's name. */
juce::Result notSaved (const juce::String& name, const juce::String& why)
{
    juce::Logger::writeToLog ("Preset \"" + name + "\" not saved: " + why);
    return juce::Result::fail (why);
}

/** The pack folder inside the processor's folder; the user's own pack for names that leave
    nothing legal. */
juce::File packFolder (const juce::File& processorFolder, const juce::String& pack)
{
    const auto folder = PresetFiles::packFolder (processorFolder, pack);
    return folder != juce::File() ? folder : PresetFiles::packFolder (processorFolder, userPack);
}
} // namespace

//==============================================================================
juce::String InternalPlugin::getCurrentPresetName() const
{
    const auto name = meta[ID::name].toString();
    return name.isNotEmpty() ? name : loadedState[ID::loaded_preset].toString();
}

const juce::String InternalPlugin::getProgramName (int index)
{
    if (index != 0)
        return {};
    const auto name = getCurrentPresetName();
    return name.isNotEmpty() ? name : defaultPresetName;
}

void InternalPlugin::resetPresetInfo()
{
    meta = juce::ValueTree (ID::meta);
    loadedState = juce::ValueTree (ID::state);
}

double InternalPlugin::getVersionNumber() const
{
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getDoubleValue();
}

juce::File PresetHost::findPresetFile (const juce::String& pluginName, const juce::String& presetName)
{
    return PresetFiles::findPreset ({ PresetFiles::processorFolder (userPresetsFolder, pluginName),
                                      PresetFiles::processorFolder (sharedPresetsFolder, pluginName) },
                                    presetName);
}

juce::File InternalPlugin::findUserPresetFile (const juce::String& presetName) const
{
    return PresetFiles::findPreset ({ PresetFiles::processorFolder (userPresetsFolder, getName()) }, presetName);
}

juce::ValueTree PresetHost::readPresetFile (const juce::File& file)
{
    juce::ValueTree tree;
    const auto result = PresetFiles::readPresetTree (file, tree);
    if (result.failed() && file.exists())
        juce::Logger::writeToLog (result.getErrorMessage() + " (file kept)");
    return tree;
}

//==============================================================================
void InternalPlugin::applyPresetMeta (const juce::ValueTree& info, bool)
{
    if (! info.isValid() || info == meta)
        return;
    const juce::ScopedLock sl (stateLock);
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);
        if (key != ID::state && key != ID::path)
            meta.setProperty (key, info[key], nullptr);
    }
    if (const auto asset = info.getChildWithName (ID::asset); asset.isValid())
    {
        meta.removeChild (meta.getChildWithName (ID::asset), nullptr);
        meta.addChild (asset.createCopy(), 0, nullptr);
    }
}

juce::Result InternalPlugin::savePreset()
{
    if (isLoading())
        return juce::Result::fail ("busy loading, try again");

    const juce::ScopedLock sl (stateLock);
    meta.setProperty (ID::product_name, getName(), nullptr);
    meta.setProperty (ID::product_version, juce::String (getVersionNumber(), 2), nullptr);
    if (! meta.getChildWithName (ID::asset).isValid())
        meta.addChild (juce::ValueTree (ID::asset), 0, nullptr);

    juce::ValueTree preset (ID::Preset);
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        if (key != ID::owned && key != ID::state && ! meta[key].isObject())
            preset.setProperty (key, meta[key], nullptr);
    }
    writeStateInto (preset);

    const auto name = presetNameOf (preset);
    const auto folder = PresetFiles::processorFolder (userPresetsFolder, getName());
    if (name.trim().isEmpty())
        return juce::Result::fail ("it has no name");
    if (folder == juce::File())
        return juce::Result::fail ("\"" + getName() + "\" names no preset folder");
    preset.setProperty (ID::preset_name, name, nullptr);

    // One name, one preset: a name that means another preset (the same but for letter case,
    // say) is refused, and nothing in the way that holds another preset is replaced.
    const auto pack = sharedData->isStaffUser() ? preset.getProperty (ID::pack, corePack).toString() : userPack;
    juce::File target;
    const auto placed = PresetFiles::placeForSave ({ folder, PresetFiles::processorFolder (sharedPresetsFolder, getName()) },
                                                   packFolder (folder, pack), name, target);
    if (placed.failed())
        return notSaved (name, placed.getErrorMessage());

    if (sharedData->showDebug)
    {
        const auto trace = PresetFiles::treeTraceText (preset, 0).toStdString();
        SafeFiles::writeFileAtomically (userDataFolder.getChildFile ("vt_debug_recursive.txt"), trace.data(), trace.size());
    }

    if (const auto written = PresetFiles::writePresetTree (target, preset); written.failed())
        return notSaved (name, written.getErrorMessage());
    target.setLastModificationTime (juce::Time::getCurrentTime());
    lastSavedPresetFile = target;

    referenceState = loadedState.createCopy();
    sendChangeMessage();
    return juce::Result::ok();
}

bool InternalPlugin::loadPreset (const juce::String& requestedName, bool force)
{
    const ScopedCurrentProcessor scope (this);
    presetRequested = true;

    // A preset is asked for by the name it stores: "drift" is not "Drift".
    const auto name = requestedName;
    const auto file = findPresetFile (getName(), name);

    // The latest request wins: one that reads nothing here still voids an earlier preset
    // whose file is being read, or that earlier preset would be loaded after it.
    if (! force && getCurrentPresetName() == name)
    {
        dropPendingPresetLoad();
        return true;
    }

    if (apiAdaptor.isDownloading (file == juce::File() ? juce::String() : file.getFullPathName()))
    {
        dropPendingPresetLoad();
        requestedPresetName = name;
        return false; // its arrival loads it
    }
    if (! file.existsAsFile())
    {
        dropPendingPresetLoad();
        requestedPresetName = name;
        downloadPresetByName (name);
        return false;
    }

    // A preset may hold the largest state there is: it is read and converted off this thread
    // (which may be the host's or the message thread), and nothing changes until it has been.
    PresetRead read;
    read.file = file;
    read.name = name;
    read.force = force;
    startPresetRead (std::move (read));
    return true;
}

void InternalPlugin::startPresetRead (PresetRead read)
{
    read.ticket = ++presetReadTickets;
    {
        const juce::ScopedLock sl (presetReadLock);
        requestedRead = read;
    }
    pendingPresetRead.store (read.ticket);
    presetReader->wake();
}

void InternalPlugin::readRequestedPreset (const juce::Thread& reader)
{
    PresetRead read;
    {
        const juce::ScopedLock sl (presetReadLock);
        read = requestedRead;
    }
    if (read.ticket == 0 || pendingPresetRead.load() != read.ticket)
        return; // replaced or cancelled before it was read

    auto preset = readPresetFile (read.file);
    auto node = findStateNode (preset);
    if (reader.threadShouldExit() || pendingPresetRead.load() != read.ticket)
        return;

    // The node is used as it stands, never copied on the message thread: it is taken out of
    // the preset here.
    if (node.getParent() == preset)
        preset.removeChild (node, nullptr);

    if (read.purpose == PresetRead::Purpose::reference)
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis, read, preset, node]
        {
            if (auto* processor = weakThis.get())
                processor->takePresetAsReference (preset, node, read.generation, read.ticket);
        });
        return;
    }

    // A file that stores no name is the preset it is listed as, and is shown under that name.
    if (node.isValid() && presetNameOf (preset).isEmpty())
        preset.setProperty (ID::name, PresetFiles::listedNameOf (read.file), nullptr);

    if (! node.isValid())
    {
        // Nothing changes for a file that is unreadable or holds no state for this processor.
        int ticket = read.ticket;
        if (pendingPresetRead.compare_exchange_strong (ticket, 0))
            juce::Logger::writeToLog ("Preset " + read.name + " not loaded: it holds no state for " + getName());
        return;
    }

    // The worker gets a copy of its own, made here too.
    auto job = node.createCopy();

    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, read, preset, node, job]
    {
        if (auto* processor = weakThis.get())
            processor->commitPresetLoad (read, preset, node, job);
    });
}

void InternalPlugin::commitPresetLoad (const PresetRead& read, juce::ValueTree preset, juce::ValueTree node, juce::ValueTree job)
{
    const juce::ScopedLock hostLock (hostStateLock);
    int ticket = read.ticket;
    if (! pendingPresetRead.compare_exchange_strong (ticket, 0))
        return; // a later load or a restored state took its place

    const ScopedCurrentProcessor scope (this);
    if (loadSaveThread->mode.load() == loadSettingsMode)
        loadSaveThread->waitForThreadToExit (PlugLoadSave::jobWaitMs);
    loadSaveThread->stopJob();

    requestedPresetName = read.name;
    if (read.force)
        clearLastDownloadName();

    // A newer version in the library is fetched; the local file is loaded meanwhile.
    const double fileVersion = preset.getProperty (ID::product_version, -1.0);
    double libraryVersion = 0.0;
    if (auto* library = sharedData->getLibraryManager())
        libraryVersion = library->getPresetInfo (getName(), read.name).getProperty (ID::product_version, 0.0);
    if (libraryVersion > fileVersion)
        downloadPresetByName (read.name);

    takeMetaFromState (preset);
    updatePresetEntry (preset, false);
    applyStateNode (node, false, job, true);

    loadedPresetName.clear();
    loadedState.removeProperty (ID::state, nullptr);
    updatePresetEntry (preset, false);
    sendChangeMessage();
}

void InternalPlugin::downloadPresetByName (const juce::String& name)
{
    {
        const juce::ScopedLock sl (lastDownloadLock);
        if (lastDownloadName == name)
        {
            lastDownloadName.clear();
            return;
        }
        lastDownloadName = name;
    }
    const auto pack = getPresetEntry (name)[ID::pack].toString();
    apiAdaptor.downloadPreset (name, getName(), pack);
}

void InternalPlugin::reloadCurrentPreset()
{
    const auto name = getCurrentPresetName();
    if (name.isEmpty())
        return;
    forgetLocalPreset (name);
    resetPresetInfo();
    loadPreset (name, true);
}

void InternalPlugin::forgetLocalPreset (const juce::String& name)
{
    const auto type = name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    if (type.isNotEmpty())
        presetsTree.removeChild (presetsTree.getChildWithName (type), nullptr);

    // Only a per-user copy that can be fetched again goes: the shared folder's copies and the
    // user's own presets (which exist nowhere else) stay.
    const auto file = findPresetFile (getName(), name);
    const auto folder = PresetFiles::processorFolder (userPresetsFolder, getName());
    if (file.existsAsFile() && file.isAChildOf (folder) && ! file.isAChildOf (folder.getChildFile (userPack)))
        file.deleteFile();
}

bool InternalPlugin::registerPresetFile (const juce::File& file)
{
    juce::ValueTree tree;
    const auto read = PresetFiles::readPresetTree (file, tree);
    return registerPresetTree (file, read, tree);
}

bool InternalPlugin::registerPresetTree (const juce::File& file, const juce::Result& read, const juce::ValueTree& tree)
{
    if (read.failed())
    {
        // The file stays where it is; only our entry for it goes.
        juce::Logger::writeToLog (read.getErrorMessage() + " (file kept)");
        presetsTree.removeChild (presetsTree.getChildWithProperty (ID::name, SafeFiles::nameOfFileNameSegment (file.getFileNameWithoutExtension())),
                                 nullptr);
        return false;
    }
    if (tree.getNumProperties() == 0)
        return false;

    // Listed under the name it stores, as the preset folders are.
    auto name = presetNameOf (tree);
    if (name.isEmpty())
        name = SafeFiles::nameOfFileNameSegment (file.getFileNameWithoutExtension());

    // Like the index built from the files, the entry keeps the preset's properties and clip,
    // never its state: that may be as large as the largest state, and the library is written out.
    auto entry = getPresetEntry (name);
    entry.copyPropertiesAndChildrenFrom (PresetLibrary::entryPartOf (tree), nullptr);
    entry.setProperty (ID::name, name, nullptr);
    PresetLibrary::removeTransientProperties (entry);

    const auto folder = PresetFiles::processorFolder (userPresetsFolder, getName());
    if (folder != juce::File() && file.getParentDirectory() == folder)
    {
        // A file of that name already in the pack (the user's own, say) stays: both are kept.
        const auto target = SafeFiles::childOf (packFolder (folder, tree.getProperty (ID::pack, userPack).toString()), file.getFileName());
        SafeFiles::moveWithoutReplacing (file, target);
    }

    {
        const juce::ScopedLock sl (presetNamesLock);
        if (! presetNames.contains (name))
        {
            presetNames.add (name);
            PresetFiles::sortNames (presetNames, true);
        }
    }
    sendChangeMessage();
    return true;
}

//==============================================================================
juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& name)
{
    return PresetLibrary::findOrCreateEntry (presetsTree, name);
}

void InternalPlugin::updatePresetEntry (juce::ValueTree info, bool force)
{
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked())
        return; // the next load or answer merges again

    const auto name = info[ID::name].toString();
    if (name.isEmpty() || info[ID::product_name].toString() != getName() || (force && ! info.hasProperty (ID::id)))
        return;

    auto entry = getPresetEntry (name);
    if (entry == info)
        return;
    if (PresetLibrary::merge (entry, info, force) == PresetLibrary::MergeResult::merged)
        sendChangeMessage();
}

juce::StringArray InternalPlugin::getPackNames() const
{
    return LibraryManager::getPresetPackNames (getName());
}

juce::StringArray InternalPlugin::getPresetNamesInPack (const juce::String& pack) const
{
    return LibraryManager::getPresetFileNames (getName(), pack);
}

juce::ValueTree InternalPlugin::getPacksTree()
{
    if (auto* library = sharedData->getLibraryManager())
    {
        // The preset list is the library's tree: the message thread puts it in place and the
        // browser's search reads it on its own thread, each under this library's lock, which
        // is taken here whoever calls (a short step in memory).
        const juce::ScopedLock sl (library->lock);
        for (const auto& entry : presetsTree)
            if (auto pack = library->getPack (getName(), entry[ID::pack].toString()); pack.isValid())
                pack.getOrCreateChildWithName (ID::presets, nullptr);
    }
    return packsTree;
}

juce::StringArray InternalPlugin::getPresetNames() const
{
    const juce::ScopedLock sl (presetNamesLock);
    return presetNames;
}

void InternalPlugin::addPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (presetNamesLock);
    if (name.isEmpty() || presetNames.contains (name))
        return;
    presetNames.add (name);
    PresetFiles::sortNames (presetNames);
}

bool InternalPlugin::isPresetListKnown() const
{
    if (presetFoldersRead.load())
        return true;
    const juce::ScopedLock sl (presetNamesLock);
    return ! presetNames.isEmpty();
}

void InternalPlugin::presetListRead() noexcept
{
    presetFoldersRead = true;
    presetStepper.post();
}

void InternalPlugin::cancelPresetRead() noexcept
{
    pendingPresetRead.store (0);
    pendingPresetIndex.store (-1);
    pendingNextPresets.store (0);
    pendingPreviousPresets.store (0);
}

void InternalPlugin::dropPendingPresetLoad()
{
    const juce::ScopedLock sl (presetReadLock);
    if (requestedRead.purpose != PresetRead::Purpose::load)
        return;
    int ticket = requestedRead.ticket;
    pendingPresetRead.compare_exchange_strong (ticket, 0);
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    if (! isPresetListKnown())
    {
        // Loaded once the list is read; it replaces whatever was asked for before it.
        pendingNextPresets.store (0);
        pendingPreviousPresets.store (0);
        pendingPresetIndex.store (index);
        return;
    }
    const auto names = getPresetNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return;
    currentPresetIndex = index;
    loadPreset (names[index], true);
}

void InternalPlugin::stepPreset (int direction)
{
    if (! isPresetListKnown())
    {
        // Counted with the program changes, and stepped once the list is read.
        ++(direction > 0 ? pendingNextPresets : pendingPreviousPresets);
        return;
    }
    const auto names = getPresetNames();
    const int count = names.size();
    if (count == 0)
        return;

    int index = currentPresetIndex;
    if (index < 0)
        index = PresetFiles::indexOfName (names, getCurrentPresetName());
    if (index < 0 && loadedPresetName.isNotEmpty())
        index = PresetFiles::indexOfName (names, loadedPresetName);

    // Without a current preset, next starts at the first name and previous at the second-last.
    int candidate = direction > 0 ? (index + 1) % count
                                  : (index < 0 ? juce::jmax (0, count - 2) : (index + count - 1) % count);
    for (int tried = 0; tried < count; ++tried, candidate = (candidate + count + direction) % count)
    {
        if (findPresetFile (getName(), names[candidate]).existsAsFile())
        {
            loadPresetAtIndex (candidate);
            return;
        }
    }
}
