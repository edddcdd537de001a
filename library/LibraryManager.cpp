#include "library/LibraryManager.h"

#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "library/AudioScanner.h"
#include "library/LibraryReader.h"
#include "library/LibraryStore.h"
#include "library/PackDownloader.h"
#include "library/PackInstaller.h"

#include <utility>
#include "framework/SignalledWorker.h"

namespace
{
/** The product whose presets are audio samples and whose packs are clip packs. */
const juce::String sampleProduct { "Quillmere" };

/** The product's (or its pack's) folder in each preset root, shared root first. */
juce::Array<juce::File> presetFolders (const juce::String& productName, const juce::String& packName = {})
{
    juce::Array<juce::File> folders;
    for (const auto& root : { sharedPresetsFolder, userPresetsFolder })
    {
        const auto folder = PresetFiles::processorFolder (root, productName);
        const auto packFolder = packName.isEmpty() ? folder : PresetFiles::packFolder (folder, packName);
        if (folder == juce::File() || packFolder == juce::File())
            return {};
        folders.add (packFolder);
    }
    return folders;
}

/** The names the files or folders found stand for (see PresetFiles), each once, sorted. */
juce::StringArray sortedUniqueNames (const juce::Array<juce::File>& folders, int whatToFind, const juce::String& pattern,
                                     const std::function<juce::String (const juce::File&)>& nameOf)
{
    juce::StringArray names;
    for (const auto& folder : folders)
        for (const auto& found : folder.findChildFiles (whatToFind, false, pattern))
            names.addIfNotAlreadyThere (nameOf (found));
    PresetFiles::sortNames (names);
    return names;
}

void setIfMissing (juce::ValueTree& entry, const juce::Identifier& key, const juce::var& value)
{
    if (! entry.hasProperty (key))
        entry.setProperty (key, value, nullptr);
}

juce::File pathListFile() { return LibraryManager::libraryFolder().getChildFile ("Settings"); }
} // namespace

//==============================================================================
juce::File LibraryManager::libraryFolder() { return userLibraryFolder; }

const juce::StringArray& LibraryManager::contentFileNames()
{
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

TreeReader::Limits LibraryManager::contentFileLimits()
{
    TreeReader::Limits limits;
    limits.maxBytes = 40 * 1024 * 1024;
    limits.maxDepth = 16;
    limits.maxNodes = 81920;
    limits.maxProperties = 1 << 20;
    limits.maxPropertiesPerNode = 512;   // a record keeps up to 256 fields from outside
    limits.maxChildrenPerNode = 81920;
    limits.maxPropertyLookups = 1 << 24;
    limits.maxDistinctNames = 65536;
    limits.maxArrayItems = 1 << 18;
    return limits;
}

LibraryManager::LibraryManager()
{
    packDownloader = std::make_unique<PackDownloader> (*this);
    packInstallWorker = std::make_unique<SignalledWorker> ("Pack Installer",
                                                           [this] (SignalledWorker& worker) { installQueuedArchives (worker); });

    userDataFolder.getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        library.addChild (*tree, 0, nullptr);
    library.addListener (this);

    formatManager.registerBasicFormats();
    apiAdaptor.addChangeListener (this);
}

void LibraryManager::start()
{
    if (started.exchange (true))
        return;

    libraryReader = std::make_unique<LibraryReader> (*this, library);
    readerThread.store (libraryReader.get());
    libraryReader->startThread();

    if (PackInstaller (userDataFolder).stagingRoot().exists())
        packInstallWorker->wake();  // tidies what an install cut short left there, installs what waits
    startAudioScanner (userDataFolder.getChildFile ("Samples").getChildFile ("Downloads"));
}

LibraryManager::~LibraryManager()
{
    apiAdaptor.removeChangeListener (this);
    stopWorkers();
    cancelPendingUpdate();
    library.removeListener (this);
    saveLibrary();
}

void LibraryManager::stopWorkers()
{
    // Every worker is joined before the trees are handed off to be written, so no write
    // overlaps a change. Each is asked first, so that they all stop at once.
    if (libraryReader != nullptr)
        libraryReader->signalThreadShouldExit();
    if (audioScanner != nullptr)
        audioScanner->signalThreadShouldExit();
    loadedEvent.signal();  // the scanner may be waiting for the load: it looks at its exit flag now
    packDownloader->shutDown();
    packInstallWorker->stop();
    readerThread.store (nullptr);
    libraryReader.reset();
    audioScanner.reset();
}

void LibraryManager::readPathListFile()
{
    // A file in the folder's place is the user's: it is moved aside when the library is written.
    const auto folder = libraryFolder();
    if (! folder.exists())
        if (const auto created = folder.createDirectory(); created.failed())
            reportProblem ("Library: cannot create " + folder.getFullPathName() + " (" + created.getErrorMessage()
                           + "); the library is not saved");

    const auto file = pathListFile();
    if (! file.exists())
    {
        markChanged (settingsFileIndex);  // made at the first start: written when the library goes
        if (folder.isDirectory())
            file.create();
    }

    // Small and bounded by its limits: read whole even when the thread that reads the library
    // is asked to exit, so a stop never leaves the list taken for unreadable.
    juce::ValueTree stored;
    if (const auto read = SafeFiles::readValueTreeFile (file, stored, MySharedData::settingsFileLimits(),
                                                        SafeFiles::WhenAskedToExit::finish);
        read.failed())
    {
        juce::Logger::writeToLog ("Library: " + read.getErrorMessage() + " (kept; the folder list starts empty)");
        pathListUnreadable = true;
        markChanged (settingsFileIndex);
    }
    pathListRead = true;
    if (! stored.isValid())
        return;

    addPaths (stored);
    // Notices about the library that no editor showed in the run that made them: told again.
    for (const auto& notice : stored.getChildWithName (ID::Library).getChildWithName (ID::UntoldNotices))
        if (const auto text = notice[ID::text].toString(); text.isNotEmpty())
        {
            noticesKept.addIfNotAlreadyThere (text);
            notices.addIfNotAlreadyThere (text);
            reportProblem (text);
        }
}

namespace
{
/** Where a library file that does not read is kept: beside it, under a name no file has yet. */
juce::File keptAsUnreadable (const juce::File& file)
{
    return file.getParentDirectory().getNonexistentChildFile (file.getFileName(), ".unreadable", false);
}

/** Moves a file the library could not read to where the user was told it is kept (or beside
    it, should that name have been taken meanwhile). */
void setAside (const juce::File& file, const juce::File& keptAs)
{
    if (! file.exists())
        return;
    const auto target = keptAs.exists() || keptAs == juce::File() ? keptAsUnreadable (file) : keptAs;
    if (! file.moveFileTo (target))
        juce::Logger::writeToLog ("Library: " + file.getFullPathName() + " could not be set aside as " + target.getFullPathName());
}

void logFailure (const juce::Result& written)
{
    if (written.failed())
        juce::Logger::writeToLog ("Library: " + written.getErrorMessage());
}

/** What a close leaves to be written: the content files that changed and the folder list, with
    the files to set aside first. Runs on the handed-off work's thread. */
struct LibraryWrite
{
    juce::File folder;
    juce::Array<juce::ValueTree> changedTrees;   // each named after its file
    juce::StringPairArray unreadable;            // name -> where it is kept
    juce::ValueTree folderList;                  // invalid when it did not change
    bool folderListUnreadable = false;

    void operator()() const
    {
        if (folder.existsAsFile())
            setAside (folder, keptAsUnreadable (folder));
        if (const auto created = folder.createDirectory(); created.failed())
        {
            juce::Logger::writeToLog ("Library: cannot create " + folder.getFullPathName() + " (" + created.getErrorMessage()
                                      + "); the library is not saved");
            return;
        }

        for (const auto& tree : changedTrees)
        {
            const auto name = tree.getType().toString();
            const auto file = folder.getChildFile (name);
            if (unreadable.containsKey (name))
                setAside (file, juce::File (unreadable[name]));
            // A file that would be beyond its limits is written with less, never with less than what is owned.
            const auto written = LibraryStore::write (file, tree, LibraryManager::contentFileLimits());
            logFailure (written.result);
            if (written.result.wasOk() && written.kept != LibraryStore::Kept::everything)
                juce::Logger::writeToLog ("Library: " + name + " would be beyond what its file holds: written "
                                          + LibraryStore::describe (written.kept));
        }

        if (folderList.isValid())
        {
            const auto file = folder.getChildFile ("Settings");
            if (folderListUnreadable)
                setAside (file, keptAsUnreadable (file));
            logFailure (SafeFiles::writeValueTreeFile (file, folderList, MySharedData::settingsFileLimits()));
        }
    }
};
} // namespace

void LibraryManager::saveLibrary()
{
    // The thread this runs on (a host's, closing the last instance) waits for none of it: the
    // files that changed are written, and every tree freed, by the handed-off work.
    LibraryWrite write;
    write.folder = libraryFolder();
    const auto changed = changedFiles.load();
    {
        const juce::ScopedLock sl (lock);
        write.unreadable = unreadableFiles;

        // Before the saved library was read (or when its reader was stopped before it was done),
        // writing would replace it with what little this run saw.
        if (isLoaded)
            for (int i = 0; i < contentFileNames().size(); ++i)
                if ((changed & (1u << i)) != 0)
                    write.changedTrees.add (library.getChildWithName (contentFileNames()[i]));

        const auto untold = untoldNotices();
        if (pathListRead && ((changed & (1u << settingsFileIndex)) != 0 || untold != noticesKept))
        {
            write.folderList = juce::ValueTree (ID::settings);
            savePathList (write.folderList);
            auto kept = write.folderList.getOrCreateChildWithName (ID::Library, nullptr).getOrCreateChildWithName (ID::UntoldNotices, nullptr);
            for (const auto& text : untold)
                kept.appendChild (juce::ValueTree (ID::notice, { { ID::text, text } }), nullptr);
            write.folderListUnreadable = pathListUnreadable;
        }
    }

    if (! write.changedTrees.isEmpty() || write.folderList.isValid())
        HandedOffWork::run (std::move (write));

    // Handed off after the write (the jobs run in order): freeing the trees takes long too.
    for (auto* tree : { &library, &samples, &tracks, &presets, &packs, &audioPacks, &searchResults })
        HandedOffWork::release (std::move (*tree));
}

juce::StringArray LibraryManager::untoldNotices() const
{
    juce::StringArray untold;
    for (const auto& text : notices)
        if (isProblemPending (text))
            untold.add (text);
    return untold;
}

//==============================================================================
bool LibraryManager::waitUntilLoaded (int timeoutMs, const std::function<bool()>& shouldStop) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! isLoaded)
    {
        if ((shouldStop && shouldStop()) || juce::Time::getMillisecondCounter() >= deadline)
            return false;
        loadedEvent.wait (10);
    }
    return true;
}

void LibraryManager::libraryFileUnreadable (const juce::String& name, const juce::File& file, const juce::String& why)
{
    juce::Logger::writeToLog ("Library: " + why + " (skipped and kept)");
    const auto keptAs = keptAsUnreadable (file);
    const juce::ScopedLock sl (lock);
    unreadableFiles.set (name, keptAs.getFullPathName());
    notices.addIfNotAlreadyThere ("The library file " + file.getFullPathName() + " does not read (" + why
                                  + "). The library goes on without it; the file is kept, as "
                                  + keptAs.getFullPathName() + " once the library is saved.");
    markChanged (contentFileNames().indexOf (name));
}

void LibraryManager::libraryFileMissing (const juce::String& name)
{
    markChanged (contentFileNames().indexOf (name));
}

void LibraryManager::finishLoading()
{
    // The user is told of the files set aside only once the read is done: a read cut short
    // judges no file.
    {
        const juce::ScopedLock sl (lock);
        for (const auto& text : notices)
            if (! noticesKept.contains (text))
                reportProblem (text);
    }
    isLoaded = true;
    loadedEvent.signal();
    triggerAsyncUpdate();
}

bool LibraryManager::hasChanged (const juce::String& fileName) const
{
    const int index = fileName == "Settings" ? settingsFileIndex : contentFileNames().indexOf (fileName);
    return index >= 0 && (changedFiles.load() & (1u << index)) != 0;
}

void LibraryManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Which packs were asked for lasts one run, and is cleared when the library is read.
    if (property != ID::checkedServer)
        markChanged (tree);
}

void LibraryManager::markChanged (const juce::ValueTree& changed)
{
    if (const auto* reader = readerThread.load(); reader != nullptr && juce::Thread::getCurrentThread() == reader)
        return;  // the saved files taken in: no change to them

    for (auto node = changed; node.isValid();)
    {
        auto parent = node.getParent();
        if (parent == library)
        {
            if (const int index = contentFileNames().indexOf (node.getType().toString()); index >= 0)
                markChanged (index);
            return;
        }
        node = parent;
    }
}

//==============================================================================
juce::StringArray LibraryManager::getPathList() const
{
    const juce::ScopedLock sl (lock);
    return pathList;
}

void LibraryManager::loadPathList (juce::ValueTree tree)
{
    addPaths (tree);
    markChanged (settingsFileIndex);
}

void LibraryManager::addPaths (const juce::ValueTree& tree)
{
    const auto list = tree.getChildWithName (ID::Library).getChildWithName (ID::PathList);
    const juce::ScopedLock sl (lock);
    for (const auto& child : list)
    {
        const auto path = child.getProperty (ID::path).toString();
        if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
            pathList.add (path);
    }
}

void LibraryManager::savePathList (juce::ValueTree tree) const
{
    auto list = tree.getOrCreateChildWithName (ID::Library, nullptr).getOrCreateChildWithName (ID::PathList, nullptr);
    for (const auto& path : getPathList())
        list.appendChild (juce::ValueTree (ID::pathType, { { ID::path, path } }), nullptr);
}

//==============================================================================
juce::ValueTree LibraryManager::productChild (juce::ValueTree& parent, const juce::String& productName)
{
    if (productName.isEmpty())
        return {};
    return parent.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (lock);
    if (productName == sampleProduct)
        return samples;
    return productChild (presets, productName);
}

juce::ValueTree LibraryManager::getPresetInfo (const juce::String& productName, const juce::String& presetName)
{
    const juce::ScopedLock sl (lock);
    return getPresetsTree (productName).getChildWithProperty (ID::name, presetName);
}

juce::StringArray LibraryManager::getPresetPackNames (const juce::String& productName)
{
    return sortedUniqueNames (presetFolders (productName), juce::File::findDirectories, "*", PresetFiles::packNameOf);
}

juce::StringArray LibraryManager::getPresetFileNames (const juce::String& productName, const juce::String& packName)
{
    return sortedUniqueNames (presetFolders (productName, packName), juce::File::findFiles, "*.fx", PresetFiles::listedNameOf);
}

//==============================================================================
juce::ValueTree LibraryManager::findOrAddPack (juce::ValueTree parent, const juce::String& packName,
                                               const std::function<void()>& askService)
{
    const auto displayName = formatPresetName (packName);
    auto entry = parent.getChildWithProperty (ID::name, packName);
    if (! entry.isValid())
        entry = parent.getChildWithProperty (ID::name, displayName);
    if (! entry.isValid())
    {
        // Before the saved packs are read, a new entry would be replaced by them: not stored.
        entry = juce::ValueTree (ID::pack, { { ID::name, displayName } });
        if (isLoaded)
            parent.appendChild (entry, nullptr);
    }
    if (packName != displayName)
        entry.setProperty (ID::name, displayName, nullptr);

    if (! entry.hasProperty (ID::id) && ! entry.hasProperty (ID::checkedServer))
    {
        entry.setProperty (ID::checkedServer, true, nullptr);
        askService();
    }
    return entry;
}

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName)
{
    const juce::ScopedLock sl (lock);  // the reader and the scanner change the trees on their threads
    if (productName == sampleProduct)
        return getClipPackByName (packName);

    auto productPacks = productChild (packs, productName);
    if (! productPacks.isValid())
        return {};

    return findOrAddPack (productPacks, packName,
                          [&] { apiAdaptor.requestPresetPackByName (productName, packName); });
}

juce::ValueTree LibraryManager::getClipPackByName (const juce::String& name)
{
    const juce::ScopedLock sl (lock);  // the reader and the scanner change the trees on their threads
    return findOrAddPack (audioPacks, name, [&] { apiAdaptor.requestClipPackInfoByName (name); });
}

juce::ValueTree LibraryManager::getPackById (const juce::String& productName, int id)
{
    const juce::ScopedLock sl (lock);  // the reader and the scanner change the trees on their threads
    if (productName == sampleProduct)
        return getClipPack (id);

    auto productPacks = productChild (packs, productName);
    if (! productPacks.isValid())
        return {};

    auto entry = productPacks.getChildWithProperty (ID::id, id);
    if (id != -1 && ! entry.hasProperty (ID::checkedServer))
    {
        if (entry.isValid())
        {
            entry.setProperty (ID::checkedServer, true, nullptr);
        }
        else
        {
            entry = juce::ValueTree (ID::pack, { { ID::id, id }, { ID::checkedServer, true } });
            productPacks.appendChild (entry, nullptr);
        }
        apiAdaptor.requestPresetPack (id);
    }
    return entry;
}

juce::ValueTree LibraryManager::getClipPack (int id)
{
    const juce::ScopedLock sl (lock);  // the reader and the scanner change the trees on their threads
    auto entry = audioPacks.getChildWithProperty (ID::id, id);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (ID::pack, { { ID::id, id }, { ID::checkedServer, true } });
        if (isLoaded)
            audioPacks.appendChild (entry, nullptr);
        apiAdaptor.requestClipPackInfo (id);
    }
    return entry;
}

void LibraryManager::mergePackInfo (juce::ValueTree parent, const juce::ValueTree& info)
{
    if (! info.hasProperty (ID::id) || ! info.hasProperty (ID::name))
        return;

    auto entry = parent.getChildWithProperty (ID::id, info.getProperty (ID::id));
    if (! entry.isValid())
    {
        parent.removeChild (parent.getChildWithProperty (ID::name, info.getProperty (ID::name)), nullptr);
        entry = juce::ValueTree (ID::pack);
        parent.appendChild (entry, nullptr);
    }
    juce::ValueTree fields (info.getType());
    fields.copyPropertiesFrom (info, nullptr);
    entry.removeAllProperties (nullptr);
    SafeFiles::mergeWithinLimits (entry, fields);  // within what the library file can hold

    auto names = entry.getOrCreateChildWithName (ID::presets, nullptr);
    const auto listed = info.getChildWithName (ID::presets);
    for (int i = 0; i < listed.getNumProperties(); ++i)
    {
        const auto presetName = listed.getProperty (listed.getPropertyName (i)).toString();
        if (! names.getChildWithProperty (ID::name, presetName).isValid())
            names.appendChild (juce::ValueTree (ID::preset, { { ID::name, presetName } }), nullptr);
    }
}

void LibraryManager::updatePresetPack (const juce::String& productName, const juce::ValueTree& info)
{
    if (productName == sampleProduct)
        return updateClipPack (info);

    const juce::ScopedLock sl (lock);
    if (auto productPacks = productChild (packs, productName); productPacks.isValid())
        mergePackInfo (productPacks, info);
}

void LibraryManager::updateClipPack (const juce::ValueTree& info)
{
    const juce::ScopedLock sl (lock);
    mergePackInfo (audioPacks, info);
}

//==============================================================================
void LibraryManager::updateSampleInfo (const juce::ValueTree& info)
{
    const int clipId = info.getProperty (ID::id, -1);
    if (clipId == -1)
        return;

    const juce::ScopedLock sl (lock);
    auto entry = samples.getChildWithProperty (ID::id, clipId);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (ID::sample, { { ID::id, clipId } });
        samples.appendChild (entry, nullptr);
    }

    // Within what the library file can hold: one answer must not make the whole file unreadable.
    const bool wasOwned = entry[ID::owned];
    if (const auto leftOut = SafeFiles::mergeWithinLimits (entry, info); leftOut > 0)
        juce::Logger::writeToLog ("Library: clip " + juce::String (clipId) + ": " + juce::String (leftOut)
                                  + " fields of the answer left out (more than a clip holds)");
    if (wasOwned)
        entry.setProperty (ID::owned, true, nullptr);  // a purchase is never taken back by a description
}

juce::ValueTree LibraryManager::getSampleInfo (int clipId)
{
    if (clipId == -1)
        return {};

    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (lock);
        entry = samples.getChildWithProperty (ID::id, clipId);
    }
    if (! entry.isValid())
        apiAdaptor.requestClipInfo (clipId, false, false);
    return entry;
}

void LibraryManager::markSampleOwned (int clipId)
{
    if (clipId == -1)
        return;

    bool described = true;
    {
        const juce::ScopedLock sl (lock);
        auto entry = samples.getChildWithProperty (ID::id, clipId);
        if (! entry.isValid())
        {
            // Bought without being looked at first: the purchase is kept all the same.
            described = false;
            entry = juce::ValueTree (ID::sample, { { ID::id, clipId } });
            samples.appendChild (entry, nullptr);
        }
        entry.setProperty (ID::owned, true, nullptr);
    }
    if (! described)
        apiAdaptor.requestClipInfo (clipId, false, false);
}

bool LibraryManager::isSampleOwned (int clipId)
{
    return getSampleInfo (clipId).getProperty (ID::owned, false);
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& productName, int packId)
{
    stopPackDownload();
    if (productName.isEmpty())
        return;

    const auto pack = getPackById (productName, packId);
    apiAdaptor.requestPresetPackByName (productName, pack.getProperty (ID::name).toString());
    if (pack.isValid())
        packDownloader->start (pack);
}

void LibraryManager::stopPackDownload()
{
    packDownloader->stop();
}

bool LibraryManager::isDownloadingPack (int packId) const
{
    return packDownloader->getRunningPackId() == packId && packId != -1;
}

float LibraryManager::getDownloadProgress() const
{
    return packDownloader->getProgress();
}

void LibraryManager::downloadUrl (const juce::URL& url)
{
    if (juce::URL::isProbablyAWebsiteURL (url.toString (false)))
        apiAdaptor.downloadToCache (url);
}

//==============================================================================
double LibraryManager::readDurationSeconds (const juce::File& file)
{
    // A plain file only: a FIFO among the clips would hold the scanner for good.
    auto stream = SafeFiles::openPlainFile (file);
    if (stream == nullptr)
        return -1.0;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return -1.0;
    return (double) (float) reader->lengthInSamples / reader->sampleRate;
}

void LibraryManager::readAudioInfo (juce::ValueTree entry)
{
    juce::String path;
    {
        const juce::ScopedLock sl (lock);
        path = toNativePath (entry.getProperty (ID::path).toString());
    }

    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
    const auto seconds = file.existsAsFile() ? readDurationSeconds (file) : -1.0;
    if (seconds < 0.0)
        return;

    const auto name = file.getFileNameWithoutExtension();
    const juce::ScopedLock sl (lock);
    for (const auto& key : { ID::filename, ID::name, ID::title })
        setIfMissing (entry, key, name);
    setIfMissing (entry, ID::source, path);
    setIfMissing (entry, ID::length, seconds);
    setIfMissing (entry, ID::duration, seconds);
    setIfMissing (entry, ID::artist, file.getParentDirectory().getFileName());
}

juce::ValueTree LibraryManager::audioEntryFor (juce::ValueTree parent, const juce::Identifier& type, const juce::String& path)
{
    auto entry = parent.getChildWithProperty (ID::path, path);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (type);
        parent.appendChild (entry, nullptr);
    }
    return entry;
}

juce::ValueTree LibraryManager::addSample (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto path = file.getFullPathName();
    const auto legalName = juce::File::createLegalFileName (file.getFileNameWithoutExtension());

    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (lock);
        entry = audioEntryFor (samples, ID::Sample, path);
        entry.setProperty (ID::title, legalName, nullptr);
        entry.setProperty (ID::filename, legalName, nullptr);
        for (const auto* key : { "path", "source", "originalFile" })
            entry.setProperty (key, path, nullptr);
        entry.setProperty (ID::artist, file.getParentDirectory().getFileName(), nullptr);
    }

    readAudioInfo (entry);
    sendChangeMessage();
    return entry;
}

juce::ValueTree LibraryManager::addTrack (const juce::File& file)
{
    if (! file.existsAsFile() || readDurationSeconds (file) < 0.0)
        return {};

    const auto path = file.getFullPathName();
    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (lock);
        entry = audioEntryFor (tracks, ID::Track, path);
        entry.setProperty (ID::path, path, nullptr);
        entry.setProperty (ID::originalFile, path, nullptr);
    }

    readAudioInfo (entry);

    const juce::ScopedLock sl (lock);
    entry.setProperty (ID::artist, file.getParentDirectory().getFileName(), nullptr);
    return entry;
}

void LibraryManager::startAudioScanner (const juce::File& folder)
{
    audioScanner.reset();  // joins the previous scan

    juce::Array<juce::File> folders;
    {
        const juce::ScopedLock sl (lock);
        auto directories = library.getOrCreateChildWithName (ID::directories, nullptr);
        if (! directories.getChildWithProperty (ID::path, folder.getFullPathName()).isValid())
            directories.appendChild (juce::ValueTree (ID::dir, { { ID::path, folder.getFullPathName() } }), nullptr);

        for (const auto& dir : directories)
            if (const auto path = dir.getProperty (ID::path).toString(); juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
                folders.add (juce::File (path));
    }
    if (userDownloadsFolder.isDirectory())
        folders.add (userDownloadsFolder);

    audioScanner = std::make_unique<AudioScanner> (*this, folders);
    audioScanner->startThread();
}

bool LibraryManager::isScanningAudio() const
{
    return audioScanner != nullptr && audioScanner->isThreadRunning();
}

//==============================================================================
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &apiAdaptor)
        return;

    const auto answers = apiAdaptor.copyResponses();
    for (int i = answers.size(); --i >= 0;)
        handleAnswer (answers.getReference (i));

    sendChangeMessage();
}

void LibraryManager::handleAnswer (const API_Adaptor::Response& answer)
{
    const auto address = answer.url.toString (false);
    if (address.startsWith ("file"))
    {
        installArchiveAnswer (answer);
        apiAdaptor.removeExpiredResponses();
        return;
    }

    const auto is = [&] (const char* path) { return address == API_Adaptor::endpoint (path).toString (false); };
    const auto& tree = answer.tree;

    if (is ("clip/get_pack_info/"))
    {
        updateClipPack (tree);
    }
    else if (is ("presets/get_pack/"))
    {
        if (tree.hasProperty (ID::plugin))
            updatePresetPack (tree.getProperty (ID::plugin).toString(), tree);
    }
    else if (is ("clip/get_audio_info/"))
    {
        updateSampleInfo (tree);
    }
    else if (is ("presets/list_packs/"))
    {
        const auto index = answer.url.getParameterNames().indexOf ("product");
        const auto product = index < 0 ? juce::String() : answer.url.getParameterValues()[index];
        if (product.isEmpty())
        {
            // Without a product the packs cannot be filed; the answer must not block the others.
            apiAdaptor.removeResponse (answer);
            return;
        }
        for (const auto& pack : tree.getChildWithName (ID::packs))
            updatePresetPack (product, pack);
    }
    else if (is ("clip/purchase/"))
    {
        if (tree.hasProperty (ID::clip_id))
            markSampleOwned (tree.getProperty (ID::clip_id));
    }
}

void LibraryManager::installArchiveAnswer (const API_Adaptor::Response& answer)
{
    const juce::File archive (juce::File::isAbsolutePath (answer.text) ? answer.text : juce::String());
    if (archive.getFileExtension() != ".zip" || ! archive.existsAsFile())
        return;

    // Unpacking takes as long as the archive is large: never on this (the message) thread.
    {
        const juce::ScopedLock sl (archivesLock);
        archivesToInstall.addIfNotAlreadyThere (archive);
    }
    packInstallWorker->wake();
    apiAdaptor.removeResponse (answer);
}

void LibraryManager::installQueuedArchives (SignalledWorker& worker)
{
    // What an install cut short in an earlier run left (the process ended half-way) goes
    // before anything new is staged; archives whose install was not done are installed first.
    const PackInstaller installer (userDataFolder);
    if (! stagingTidied)
    {
        stagingTidied = installer.tidyStaging();  // a stop leaves the rest for the next start
        const juce::ScopedLock sl (archivesLock);
        for (const auto& waiting : installer.waitingArchives())
            archivesToInstall.addIfNotAlreadyThere (waiting);
    }

    for (;;)
    {
        juce::File archive;
        {
            const juce::ScopedLock sl (archivesLock);
            if (archivesToInstall.isEmpty())
                return;
            if (worker.threadShouldExit())
            {
                // Not started before the program closes: installed at the next start.
                for (const auto& waiting : archivesToInstall)
                    installer.keepForLater (waiting);
                archivesToInstall.clear();
                return;
            }
            archive = archivesToInstall.removeAndReturn (0);
        }

        // Kept where the next start finds it before anything of it is read, so that no moment
        // the program ends at loses it; it leaves once installed or refused.
        archive = installer.keepForLater (archive);
        const auto installed = installer.install (archive);
        if (installed.failed())
            juce::Logger::writeToLog ("Pack not installed: " + installed.getErrorMessage());
        if (installed.stopped || installed.busy)
            continue;  // the program is closing, or another one installs it; it waits for the next start
        showNotification (installed.wasOk() ? "New Presets Installed" : "Install Failed");
        if (! installed.keptForLater)
            archive.deleteFile();
        triggerAsyncUpdate();  // listeners look at the new presets
    }
}

