#include "library/PackDownloader.h"

#include "library/LibraryManager.h"

namespace
{
constexpr int maxPendingWork = 10;
const juce::String clipSuffix { "_sample.flac" };
} // namespace

PackDownloader::PackDownloader (LibraryManager& manager)
    : juce::Thread ("Pack Downloader"), owner (manager)
{
    juce::Thread::addListener (this);
    apiAdaptor.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    apiAdaptor.removeChangeListener (this);
    stop();
    juce::Thread::removeListener (this);
}

void PackDownloader::exitSignalSent()
{
    apiAdaptor.abortSynchronousCalls();
}

void PackDownloader::stop()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void PackDownloader::start (const juce::ValueTree& packEntry)
{
    stop();
    {
        const juce::ScopedLock sl (packLock);
        pack = packEntry.createCopy();
    }
    progress = 0.0f;
    apiAdaptor.allowSynchronousCalls();
    startThread();
}

int PackDownloader::getRunningPackId() const
{
    if (! isThreadRunning())
        return -1;
    const juce::ScopedLock sl (packLock);
    return pack.getProperty ("id", -1);
}

int PackDownloader::pendingWork()
{
    return apiAdaptor.getNumQueuedRequests() + apiAdaptor.getNumRunningDownloads();
}

bool PackDownloader::waitWhile (const std::function<bool()>& busy)
{
    while (! threadShouldExit() && busy())
        wait (100);
    return ! threadShouldExit();
}

void PackDownloader::run()
{
    juce::ValueTree list;
    juce::String product;
    int packId = -1;
    {
        const juce::ScopedLock sl (packLock);
        if (! pack.isValid())
            return;
        product = pack.getProperty ("plugin").toString();
        packId = pack.getProperty ("id", -1);
        list = pack.getChildWithName ("presets").createCopy();
    }

    const int count = list.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        progress = (float) i / (float) count;
        if (threadShouldExit())
            break;

        downloadPreset (list.getChild (i), product, packId);

        if (! waitWhile ([this] { return pendingWork() > maxPendingWork; }))
            break;
    }

    const bool finished = waitWhile ([this] { return apiAdaptor.isDownloading ({}) || pendingWork() > maxPendingWork; });
    if (! finished)
    {
        apiAdaptor.clearQueues();  // a stopped download leaves nothing queued behind it
        return;
    }
    owner.sendChangeMessage();
}

void PackDownloader::downloadPreset (const juce::ValueTree& preset, const juce::String& product, int packId)
{
    const auto name = preset.getProperty ("name").toString();
    const auto answer = apiAdaptor.getPresetInfoByName (name, product, true);
    if (threadShouldExit())
        return;

    const auto info = answer.tree.getChild (0);
    if ((int) info.getProperty ("pack_id", 0) != packId)
        return;

    apiAdaptor.downloadPreset (name, product, info.getProperty ("pack").toString());
    apiAdaptor.downloadClip (info.getProperty ("asset_id", -1), {}, false);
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

        const auto fileName = juce::File (answer.text).getFileName();
        if (fileName.endsWith (clipSuffix))
            apiAdaptor.downloadPreset (fileName.dropLastCharacters (clipSuffix.length()), "SFZ", "User");
    }
}
