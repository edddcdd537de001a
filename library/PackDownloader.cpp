/*
 * Downloads one pack at a time on a worker thread that sleeps between packs. start and stop only
 * change the requested pack and the generation under packLock; run picks both up together, and
 * downloadPack goes through the presets, giving up as soon as the generation no longer matches its
 * own. The web client's change messages come back through changeListenerCallback, which asks for
 * the preset belonging to each finished clip. The library manager is notified only when a pack has
 * run to its end.
 */
#include "library/PackDownloader.h"

#include "framework/PropertyIds.h"
#include "library/LibraryManager.h"

namespace
{
constexpr int maxPendingWork = 10;
const juce::String clipSuffix { "_sample.flac" };
} // namespace

PackDownloader::PackDownloader (LibraryManager& manager)
    : juce::Thread ("Pack Downloader"), owner (manager)
{
    // The object listens to its own thread so that exitSignalSent aborts a blocking service call
    // as soon as an exit is signalled.
    juce::Thread::addListener (this);
    apiAdaptor.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    // The web client's callbacks are cut off first; the thread listener goes last, because
    // shutDown still needs exitSignalSent to interrupt a call.
    apiAdaptor.removeChangeListener (this);
    shutDown();
    juce::Thread::removeListener (this);
}

void PackDownloader::exitSignalSent()
{
    apiAdaptor.abortSynchronousCalls();
}

void PackDownloader::stop()
{
    {
        // Both change under one lock, so run never pairs an old pack with a new generation.
        const juce::ScopedLock sl (packLock);
        pack = {};
        ++generation;
    }
    apiAdaptor.abortSynchronousCalls();  // the call in flight gives up; nobody waits for it
}

void PackDownloader::askToStop()
{
    stop();
    signalThreadShouldExit();
    // Wakes a thread sleeping in wait (-1), which would otherwise not look at the exit flag.
    notify();
}

void PackDownloader::shutDown()
{
    askToStop();
    waitForThreadToExit (-1);
}

void PackDownloader::start (const juce::ValueTree& packEntry)
{
    stop();
    {
        const juce::ScopedLock sl (packLock);
        pack = packEntry.createCopy();
        // Together with stop the count rises by two, say from 4 to 6; isStopped only asks whether
        // it differs.
        ++generation;
    }
    progress = 0.0f;
    if (! isThreadRunning())
        startThread();
    notify();
}

int PackDownloader::getRunningPackId() const
{
    const juce::ScopedLock sl (packLock);
    return pack.getProperty (ID::id, -1);
}

int PackDownloader::pendingWork()
{
    return apiAdaptor.getNumQueuedRequests() + apiAdaptor.getNumRunningDownloads();
}

bool PackDownloader::isStopped() const
{
    // To be called on the worker thread: runningGeneration is a plain int that only run writes.
    return threadShouldExit() || generation.load() != runningGeneration;
}

bool PackDownloader::waitWhile (const std::function<bool()>& busy)
{
    // A notify can end the wait early, so both conditions are asked again after each sleep.
    while (! isStopped() && busy())
        wait (100);
    return ! isStopped();
}

void PackDownloader::run()
{
    while (! threadShouldExit())
    {
        juce::ValueTree next;
        {
            const juce::ScopedLock sl (packLock);
            next = pack;
            runningGeneration = generation.load();
        }
        if (! next.isValid())
        {
            wait (-1);
            continue;
        }

        apiAdaptor.allowSynchronousCalls();  // the stopped pack's calls have all returned
        downloadPack (next);

        const juce::ScopedLock sl (packLock);
        // Compared under the lock so that a start cannot slip in between the check and the
        // clearing and lose its pack.
        if (generation.load() == runningGeneration)
            pack = {};  // done, and nothing newer was asked for meanwhile
    }
}

void PackDownloader::downloadPack (const juce::ValueTree& packToFetch)
{
    const auto product = packToFetch.getProperty (ID::plugin).toString();
    const int packId = packToFetch.getProperty (ID::id, -1);
    const auto list = packToFetch.getChildWithName (ID::presets);

    const int count = list.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        // The share of presets already handled: at the third of 8 it is 2 / 8 = 0.25. An empty
        // list skips the loop, so nothing is divided by zero.
        progress = (float) i / (float) count;
        if (isStopped())
            break;

        downloadPreset (list.getChild (i), product, packId);

        if (! waitWhile ([this] { return pendingWork() > maxPendingWork; }))
            break;
    }

    // Done only once every download it asked for is in place, also those still queued or in
    // the web client's hands: a busy machine may not have started them yet.
    const bool finished = waitWhile ([this] { return apiAdaptor.hasUnfinishedWork(); });
    if (! finished)
    {
        apiAdaptor.clearQueues();  // a stopped download leaves nothing queued behind it
        return;
    }
    owner.sendChangeMessage();
}

void PackDownloader::downloadPreset (const juce::ValueTree& preset, const juce::String& product, int packId)
{
    const auto name = preset.getProperty (ID::name).toString();
    const auto answer = apiAdaptor.getPresetInfoByName (name, product, true);
    if (isStopped())
        return;

    const auto info = answer.tree.getChild (0);
    // A missing answer gives an invalid tree and pack_id 0, which is skipped like a preset of the
    // same name from another pack.
    if ((int) info.getProperty (ID::pack_id, 0) != packId)
        return;

    apiAdaptor.downloadPreset (name, product, info.getProperty (ID::pack).toString());
    apiAdaptor.downloadClip (info.getProperty (ID::asset_id, -1), {}, false);
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &apiAdaptor)
        return;

    // A finished clip download brings the preset made from it.
    const auto answers = apiAdaptor.copyResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (! answer.url.toString (false).startsWith ("file"))
            continue;

        // "kick_sample.flac" loses its 12-character suffix and leads to a request for the preset
        // "kick".
        const auto fileName = juce::File (answer.text).getFileName();
        if (fileName.endsWith (clipSuffix))
            apiAdaptor.downloadPreset (fileName.dropLastCharacters (clipSuffix.length()), "SFZ", "User");
    }
}
