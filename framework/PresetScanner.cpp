/*
 * Runs long preset library jobs on a low-priority thread: refreshing one preset, a pack or the
 * whole list, and exporting presets into installer folders that are then zipped. start() ends any
 * earlier run, copies the names the job needs and launches run(), which does one job and finishes.
 * Work that changes the processor is posted to the message thread through onMessageThread(), which
 * waits for it, while load and download progress is polled from this thread. Loops and waits check
 * for a stop request, so stop() can wait for the thread without a time limit.
 */
#include "PresetScanner.h"

#include "framework/ArchivePacker.h"
#include "framework/ArchiveUnpacker.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PropertyIds.h"
#include "library/LibraryManager.h"
#include "web/ServicePolicy.h"

#include <mutex>

namespace
{
// With 100 ms between checks, a load gets about 3.1 s to begin (31 checks), and 25 free checks in
// a row count as settled.
constexpr int pollMs = 100;
constexpr int beginChecks = 31;
constexpr int quietChecks = 25;

juce::String percent (int done, int total)
{
    // 1 of 3 gives "33.3". An empty total gives "100.0" instead of a division by zero.
    return juce::String (total > 0 ? done * 100.0 / total : 100.0, 1);
}

/** The data root a file lies in, invalid when it lies in neither. */
juce::File dataRootOf (const juce::File& file)
{
    // The user folder is tried first. A root is not a child of itself, so passing the root gives
    // an invalid file.
    for (const auto& root : { userDataFolder, sharedDataFolder })
        if (file.isAChildOf (root))
            return root;
    return {};
}
} // namespace

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& ownerToUse)
    : juce::Thread ("ZV Content RESCANNER"), owner (ownerToUse), weakOwner (&ownerToUse)
{
    // Each new scanner starts with an empty list file: an old one is deleted and created afresh.
    const auto list = getBrokenClipList();
    list.deleteFile();
    list.create();
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // The thread uses this object's members, so it must have ended before they are destroyed.
    stop();
}

void InternalPlugin::Preset_Scanner::stop()
{
    // Asked and waited for, never killed: every wait of a run wakes on the request, a look-up
    // in flight is abandoned, and the walks and the packing ask between files.
    signalThreadShouldExit();
    // The exit flag is set before the look-up is aborted and the thread woken, so whichever wait
    // ends finds the request already there. The calling thread blocks until the run is over, so
    // this must not be called from the scanner thread itself.
    webClient.abortSynchronousCalls();
    notify();
    waitForThreadToExit (-1);
}

juce::File InternalPlugin::Preset_Scanner::getInstallersFolder() const
{
    // Depends on processorName, which start() sets. Spaces become underscores: "Two Words" gives
    // pack_installers/Two_Words.
    return ServicePolicy::childInside (userDataFolder, { "pack_installers", processorName.replace (" ", "_") });
}

void InternalPlugin::Preset_Scanner::start (int newMode)
{
    // The old run reads the members written below, so it must end first. stop() also aborts the
    // web client's synchronous calls, which is why they are allowed again before the new run.
    stop();
    webClient.allowSynchronousCalls();
    processorName = owner.getName();
    currentPresetName = owner.getCurrentPresetName();
    currentPack = owner.meta[ID::pack].toString();
    mode = newMode;
    startThread (juce::Thread::Priority::low);
}

void InternalPlugin::Preset_Scanner::run()
{
    switch (mode.load())
    {
        case refreshCurrentMode: requestWebInfo(); break;
        case refreshAllMode:     refreshAllPresets(); break;
        case refreshPackMode:    refreshPackPresets(); break;
        case exportPresetMode:   exportPreset (currentPresetName); break;
        case exportAllPacksMode: exportAllPacks(); break;
        default: break;
    }
}

//==============================================================================
bool InternalPlugin::Preset_Scanner::onMessageThread (std::function<void (InternalPlugin&)> job)
{
    // The job may refer to the caller's locals: once the caller has stopped waiting, a job
    // that has not started yet never runs. Until then this thread waits for it and is there to
    // be woken, by the job's end or by a request to stop.
    struct Call
    {
        std::mutex mutex;
        bool abandoned = false, done = false;
    };
    // Shared with the posted job, which may still be in the message queue after this method has
    // returned.
    auto call = std::make_shared<Call>();
    if (! juce::MessageManager::callAsync ([this, weak = weakOwner, call, job = std::move (job)]
        {
            // Held for the whole job, so the waiting thread cannot return and take its locals away
            // while the job uses them. An abandoned job returns before it touches the scanner,
            // which may be gone by then.
            const std::lock_guard<std::mutex> lock (call->mutex);
            if (call->abandoned)
                return;
            if (auto* processor = weak.get())
                job (*processor);
            // Set even when the processor no longer exists, so a result of true means that the
            // wait is over, not that the job ran.
            call->done = true;
            notify();
        }))
        return false;

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (call->mutex);
            if (call->done)
                return true;
            if (threadShouldExit())
            {
                call->abandoned = true;
                return false;
            }
        }
        // Waits with the mutex released, so the job can take it. A notify() that comes just before
        // the wait is not lost, as the event stays signalled, and the loop checks the flags again
        // after any wake-up.
        wait (-1);
    }
}

// Returns true once the processor is free, false when the wait ended because of a stop request.
bool InternalPlugin::Preset_Scanner::waitWhileBusy (int stepMs)
{
    while (owner.isLoadingOrSaving() && ! threadShouldExit())
        wait (stepMs);
    return ! threadShouldExit();
}

// A load only starts in loadPreset() and goes on later, so this first watches for it to begin,
// then to end, then for things to stay quiet. When none begins, as for a preset that is already
// current, it returns after the first phase.
void InternalPlugin::Preset_Scanner::loadPresetAndWait (const juce::String& name)
{
    if (! onMessageThread ([name] (InternalPlugin& p) { p.loadPreset (name, false); }))
        return;

    bool began = false;
    for (int check = 0; check < beginChecks && ! threadShouldExit(); ++check)
    {
        if ((began = owner.isLoadingOrSaving()))
            break;
        wait (pollMs);
    }
    if (! began || ! waitWhileBusy (pollMs))
        return;

    // Settle: about 2.5 s without a load, a save or a download.
    for (int quiet = 0; quiet < quietChecks && ! threadShouldExit();)
    {
        const bool busy = owner.isLoadingOrSaving() || owner.apiAdaptor.isDownloading ({});
        // Any activity restarts the count at 1, so the 25 free checks must be consecutive.
        quiet = busy ? 1 : quiet + 1;
        wait (pollMs);
    }
}

// Concerns whichever preset is current when the job runs, so callers load the one they mean first.
// It waits for the requests to be made, not for synchronous answers.
void InternalPlugin::Preset_Scanner::requestWebInfo()
{
    onMessageThread ([] (InternalPlugin& p)
    {
        p.requestCurrentPresetInfo (false);
        p.refreshAssetInfo (false);
    });
}

void InternalPlugin::Preset_Scanner::saveAndUpload (bool upload)
{
    onMessageThread ([upload] (InternalPlugin& p)
    {
        if (upload)
            p.prepareForPresetSave (true);
        juce::File file;
        {
            // One hold of the lock covers both the save and the look-up of the file by the current
            // name. The upload starts after it is released.
            const juce::ScopedLock sl (p.stateLock);
            if (const auto saved = p.savePreset(); saved.failed())
                reportProblem ("Preset not saved: " + saved.getErrorMessage());
            file = p.findUserPresetFile (p.getCurrentPresetName());
        }
        if (upload && file.existsAsFile())
            p.apiAdaptor.uploadPreset (p.meta, file, false);
    });
}

//==============================================================================
void InternalPlugin::Preset_Scanner::refreshAllPresets()
{
    const auto names = owner.getPresetNames();
    juce::String previous;
    for (int count = 1; count <= names.size() && ! threadShouldExit(); ++count)
    {
        const auto& name = names[count - 1];
        showNotification ("REFRESH - " + name + " " + percent (count, names.size()));
        // The name list is kept sorted, so equal names are neighbours and comparing with the
        // previous one is enough to skip repeats.
        if (name.isEmpty() || name == previous)
            continue;
        previous = name;
        loadPresetAndWait (name);
        requestWebInfo();
        saveAndUpload (true);
    }
}

void InternalPlugin::Preset_Scanner::refreshPackPresets()
{
    const auto url = API_Adaptor::endpoint ("presets/get_pack/")
                         .withParameter ("product_name", processorName)
                         .withParameter ("pack_name", currentPack);
    const auto answer = webClient.request (url, true).tree.getChildWithName (ID::presets);

    // Names are taken from both shapes of answer: as property values of the "presets" node and as
    // the "name" of its children. A failed request gives an invalid tree, hence no names and no
    // work.
    juce::StringArray names;
    for (int i = 0; i < answer.getNumProperties(); ++i)
        names.add (answer[answer.getPropertyName (i)].toString());
    for (const auto& preset : answer)
        names.add (preset[ID::name].toString());

    for (const auto& name : names)
    {
        if (threadShouldExit())
            return;
        // When the wait fails because of a stop request, `continue` leads to the check at the top
        // of the loop, which ends the run.
        if (name.isEmpty() || ! waitWhileBusy (30))
            continue;
        loadPresetAndWait (name);
        waitWhileBusy (30);
        requestWebInfo();
        waitWhileBusy (30);
    }
}

//==============================================================================
void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& presetName)
{
    // The pack is the name of the folder the file lies in, whatever the preset itself says. Files
    // outside both data roots, directly in the product's folder or in "User" are not exported.
    const auto file = InternalPlugin::findPresetFile (processorName, presetName);
    const auto pack = file.getParentDirectory().getFileName();
    const auto root = dataRootOf (file);
    if (! file.existsAsFile() || root == juce::File() || pack.isEmpty() || pack == processorName || pack == "User")
        return;

    const auto packInstaller = ServicePolicy::childInside (getInstallersFolder(), { pack });
    const auto relative = file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    // The path inside the installer mirrors the one under the data root, so root/A/B/x goes to
    // installer/A/B/x. It is checked with forward slashes against the unpacker's own rules before
    // anything is written.
    if (packInstaller == juce::File() || ArchiveUnpacker::whyPathRefused (packInstaller, relative).isNotEmpty())
        return;
    const auto target = packInstaller.getChildFile (relative);
    // Files exported earlier are left alone, so a repeated export only adds what is not there yet.
    // To export a changed preset again, its old copy has to be removed first.
    if (target.existsAsFile())
        return;

    // The preset's own "pack" is made to match its folder before it is exported.
    juce::String entryPack;
    juce::ValueTree asset;
    // Capturing locals by reference relies on onMessageThread() waiting for the job. The asset is
    // copied so that this thread reads a tree of its own.
    onMessageThread ([&, presetName] (InternalPlugin& p)
    {
        const auto entry = p.getPresetEntry (presetName);
        entryPack = entry.getProperty (ID::pack, "User").toString();
        asset = entry.getChildWithName (ID::asset).createCopy();
    });
    // A preset in folder "Dawn" whose entry says "User", or has no pack, is loaded, given the pack
    // "Dawn" and saved.
    if (entryPack.isEmpty() || entryPack != pack)
    {
        loadPresetAndWait (presetName);
        onMessageThread ([pack] (InternalPlugin& p)
        {
            const auto metaPack = p.meta.getProperty (ID::pack, "User").toString();
            if (metaPack.isEmpty() || metaPack != pack)
            {
                p.meta.setProperty (ID::pack, pack, nullptr);
                if (const auto saved = p.savePreset(); saved.failed())
                    reportProblem ("Preset not saved: " + saved.getErrorMessage());
            }
        });
    }

    target.getParentDirectory().createDirectory();
    // Copied after the save above, so that the exported file carries the corrected pack.
    file.copyFileTo (target);

    // The preset's audio clip goes into the installer beside it.
    const juce::URL link (asset[ID::download_link].toString());
    if (link.isEmpty())
        return;
    const auto cached = API_Adaptor::getCacheFileForUrl (link, false);
    if (cached == juce::File())
        return;
    if (! cached.existsAsFile() && owner.apiAdaptor.downloadClip (asset.getProperty (ID::id, -1), {}, false))
        while (owner.apiAdaptor.isDownloading ({}) && ! threadShouldExit())
            wait (pollMs);

    const auto clipRelative = cached.getRelativePathFrom (userDataFolder).replaceCharacter ('\\', '/');
    // Existence is tested again because the download may have failed or been interrupted. A clip
    // already in the installer is kept.
    if (cached.existsAsFile() && cached.isAChildOf (userDataFolder)
        && ArchiveUnpacker::whyPathRefused (packInstaller, clipRelative).isEmpty())
        if (const auto clipTarget = packInstaller.getChildFile (clipRelative); ! clipTarget.exists())
            if (clipTarget.getParentDirectory().createDirectory().wasOk())
                cached.copyFileTo (clipTarget);
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    juce::StringArray packs;
    // The tree is walked on the message thread, and only the names are brought back to this one.
    onMessageThread ([&packs] (InternalPlugin& p)
    {
        for (const auto& pack : p.getPacksTree())
            if (const auto name = pack[ID::name].toString(); name != "User")
                packs.addIfNotAlreadyThere (name);
    });

    for (const auto& pack : packs)
    {
        if (threadShouldExit())
            return;
        const auto files = LibraryManager::getPresetFileNames (processorName, pack);
        for (int i = 0; i < files.size() && ! threadShouldExit(); ++i)
        {
            showNotification ("EXPORT - " + pack + " : " + files[i] + " " + percent (i, files.size()) + "%");
            exportPreset (files[i]);
        }
    }
    // Zipping waits for a complete walk, so a stopped export makes no archives from half-filled
    // folders.
    if (! threadShouldExit())
        zipPackInstallers();
}

void InternalPlugin::Preset_Scanner::zipPackInstallers()
{
    const auto folder = getInstallersFolder();
    if (folder == juce::File() || ! folder.createDirectory())
        return;
    const auto askedToExit = [this] { return threadShouldExit(); };
    // Only direct subfolders are packed, each into a zip of the same name beside it. Those zips
    // are files, so a later run does not pick them up.
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        if (threadShouldExit())
            return;
        if (sub.isSymbolicLink())
            continue;
        const auto report = ArchivePacker::pack (sub, folder.getChildFile (sub.getFileName() + ".zip"), 9, askedToExit);
        // Being stopped is not an error and is not logged. Another failure is logged, and the next
        // pack is still tried.
        if (report.written.failed() && ! report.stopped)
            juce::Logger::writeToLog (report.written.getErrorMessage());
    }
}
