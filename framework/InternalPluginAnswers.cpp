// What a processor does with the answers of its web client, and the current preset's asset
// (described, linked, downloaded) and ownership. Everything here runs on the message thread:
// the client's threads only post a request to look at the stored answers, and downloaded
// files are read by PresetDownloads' thread before they are taken in here.

#include "InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PresetAccess.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"

namespace
{
int idOf (const juce::ValueTree& tree)
{
    return tree.getProperty (ID::id, -1);
}

/** The preset an answer describes: its first child, or the first element of a list there. */
juce::ValueTree firstPresetOf (const juce::ValueTree& tree)
{
    auto first = tree.getChild (0);
    if (first.isValid() && first.getNumProperties() == 0 && first.getNumChildren() > 0)
        first = first.getChild (0);
    return first;
}

} // namespace

//==============================================================================
/** Carries "answers arrived" from whichever thread stored them to the message thread. It is
    shared with the client's callback, so the callback stays valid after the processor is gone;
    the posted call then finds the weak reference empty and does nothing. */
struct InternalPlugin::AnswerRelay
{
    explicit AnswerRelay (InternalPlugin& owner) : processor (&owner) {}

    static void post (const std::shared_ptr<AnswerRelay>& relay)
    {
        if (relay->posted.exchange (true))
            return;  // one look at the stored answers handles them all
        if (! juce::MessageManager::callAsync ([relay] { handle (relay); }))
            relay->posted = false;
    }

    /** Message thread: looks at the answers again a little later (a load still holds the state). */
    static void postLater (const std::shared_ptr<AnswerRelay>& relay)
    {
        if (! relay->posted.exchange (true))
            juce::Timer::callAfterDelay (retryDelayMs, [relay] { handle (relay); });
    }

    static void handle (const std::shared_ptr<AnswerRelay>& relay)
    {
        relay->posted = false;
        if (auto* owner = relay->processor.get())
            owner->handleApiResponses();
    }

    static constexpr int retryDelayMs = 50;

    std::atomic<bool> posted { false };
    juce::WeakReference<InternalPlugin> processor;  // read on the message thread only
};

void InternalPlugin::installAnswerRelay()
{
    answerRelay = std::make_shared<AnswerRelay> (*this);
    apiAdaptor.onResponse = [relay = answerRelay] { AnswerRelay::post (relay); };
}

//==============================================================================
void InternalPlugin::reportFailedUpload (const API_Adaptor::Response& response)
{
    if (response.url.toString (false) != API_Adaptor::endpoint ("presets/upload_preset/").toString (false))
        return;
    const bool succeeded = response.status >= 200 && response.status < 300;
    if (response.tree.hasProperty (ID::error_message))
        showNotification ("Preset upload failed: " + response.tree[ID::error_message].toString());
    else if (! succeeded)
        showNotification ("Preset upload failed");
}

void InternalPlugin::handleApiResponses()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (const juce::ScopedTryLock state (stateLock); ! state.isLocked())
    {
        // A load or save holds the state: what the answers change would be skipped, so they
        // stay stored until it is done.
        AnswerRelay::postLater (answerRelay);
        return;
    }
    const auto stored = apiAdaptor.copyResponses();  // expires old answers when many are stored

    static const juce::StringArray knownPaths { "registration/get_user_info/", "presets/get_pack/",
                                                "presets/get_preset/", "clip/get_audio_info/",
                                                "presets/purchase/", "clip/purchase/",
                                                "presets/update/", "presets/upload_preset/" };
    for (int i = stored.size(); --i >= 0;)
    {
        const auto response = stored[i];
        reportFailedUpload (response);
        if (! response.tree.hasProperty (ID::error_message))
        {
            const auto address = response.url.toString (false);
            if (address.startsWith ("file"))
                presetDownloads->take (response, getName());  // read off this thread, then taken in
            else
                for (const auto& path : knownPaths)
                    if (address == API_Adaptor::endpoint (path).toString (false))
                        actOnAnswer (path, response);
        }
        apiAdaptor.removeResponse (response);
    }
}

void InternalPlugin::actOnAnswer (const juce::String& path, const API_Adaptor::Response& response)
{
    const auto& tree = response.tree;
    const bool succeeded = response.status >= 200 && response.status < 300;

    if (path == "registration/get_user_info/")
    {
        if (tree.hasProperty (ID::email))
            sharedData->mergeUserData (tree);
        return;
    }
    if (path == "presets/get_pack/")
    {
        storePackAnswer (tree);
        handleApiResponse (response);
        return;
    }
    if (path == "presets/get_preset/")
    {
        const auto preset = firstPresetOf (tree);
        if (! preset.isValid() || preset[ID::name].toString().isEmpty() || ! preset.hasProperty (ID::id))
            return;
        updatePresetEntry (preset, true);
        handleApiResponse (response);
        return;
    }
    if (path == "clip/get_audio_info/")
    {
        if (tree.getNumProperties() == 0 && tree.getNumChildren() == 0)
            return;
        if (idOf (tree) == getAssetId() || answersSampleBankLookup (response))
            updateAsset (tree, false);
        handleApiResponse (response);
        return;
    }
    if (path == "presets/purchase/" || path == "clip/purchase/")
    {
        if (! succeeded)
            return;
        if (tree.hasProperty (ID::balance))
            sharedData->setBalance ((int) tree[ID::balance]);

        // Only what the answer names becomes owned: the clip by "clip_id", the preset by
        // "preset_id", never simply the current one.
        if (const int clip = tree.getProperty (ID::clip_id, -1); clip != -1)
        {
            if (clip == getAssetId())
                setAssetOwned (true);
            if (auto* library = sharedData->getLibraryManager())
                if (auto sample = library->getSampleInfo (clip); sample.isValid())
                    sample.setProperty (ID::owned, true, nullptr);
        }
        if (const int preset = tree.getProperty (ID::preset_id, -1); preset != -1 && path == "presets/purchase/")
        {
            if (preset == idOf (meta))
                setPresetOwned (true);
            for (auto entry : presetsTree)
                if (idOf (entry) == preset)
                    entry.setProperty (ID::owned, true, nullptr);
        }
        handleApiResponse (response);
        return;
    }
    if (path == "presets/update/" || path == "presets/upload_preset/")
    {
        if (const auto preset = firstPresetOf (tree); preset.isValid() && preset.hasProperty (ID::id))
        {
            updatePresetEntry (preset, true);
            showNotification ("Preset Saved");
        }
    }
}

void InternalPlugin::storePackAnswer (const juce::ValueTree& tree)
{
    const int id = idOf (tree);
    const auto name = tree[ID::name].toString();
    if (name.isEmpty())
        return;  // nothing to file it under

    auto pack = packsTree.getOrCreateChildWithName (name, nullptr);
    if (id == -1)
    {
        pack.setProperty (ID::id, -1, nullptr);
        return;
    }
    pack.copyPropertiesAndChildrenFrom (tree.createCopy(), nullptr);
}

bool InternalPlugin::takeInDownload (const PresetDownloads::Arrival& arrival)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedTryLock state (stateLock);
    if (! state.isLocked())
        return false;  // a load or save holds the state: taken in once it is done
    if (arrival.stopped)
        return true;   // a read cut short says nothing of the preset: its entry stays as it was

    if (arrival.isPreset)
    {
        if (arrival.name == getCurrentPresetName())
        {
            // The current preset was fetched again: it is known, not loaded a second time.
            if (arrival.found.existsAsFile())
            {
                registerPresetTree (arrival.found, arrival.foundRead, arrival.foundTree);
                sendChangeMessage();
            }
        }
        else if (arrival.name == requestedPresetName)
        {
            requestedPresetName.clear();
            if (arrival.file.existsAsFile())
                loadPreset (arrival.name, true);
        }
    }
    handleDownloadResponse (arrival.response);
    return true;
}

//==============================================================================
void InternalPlugin::requestCurrentPresetInfo (bool sync)
{
    if (! isMaster || ! meta.isValid())
        return;
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked())
        return;

    if (meta.hasProperty (ID::id))
    {
        apiAdaptor.getPresetInfoById (idOf (meta), sync);
        return;
    }
    auto name = meta[ID::name].toString();
    if (name.isEmpty())
        name = meta[ID::preset_name].toString();
    if (name.isNotEmpty())
        apiAdaptor.getPresetInfoByName (name, getName(), sync);
}

void InternalPlugin::refreshAssetInfo (bool sync)
{
    if (! meta.isValid())
        return;

    if (const int id = getAssetId(); id != -1)
    {
        meta.getOrCreateChildWithName (ID::asset, nullptr).removeAllChildren (nullptr);
        apiAdaptor.requestClipInfo (id, sync, isPresetAvailable());
        if (sync)
            if (const auto last = apiAdaptor.getLastResponse(); idOf (last.tree) == id)
                updateAsset (last.tree, false);
        return;
    }
    // The look-ups below are queued like the one above unless the caller waits on purpose:
    // their answers are applied when they arrive (actOnAnswer).
    if (meta.hasProperty (ID::asset_id))
    {
        if (const int id = meta[ID::asset_id]; id != 0)
        {
            apiAdaptor.requestClipInfo (id, sync, false);
            if (sync)
                updateAsset (apiAdaptor.getLastResponse().tree, false);
        }
        return;
    }
    if (meta.hasProperty (ID::SampleBankName))
    {
        const auto answer = apiAdaptor.getClipInfoByFileName (sampleBankFileName(), sync, {});
        if (sync)
            updateAsset (answer, false);
    }
}

juce::String InternalPlugin::sampleBankFileName() const
{
    return meta[ID::SampleBankName].toString() + "_sample.flac";
}

bool InternalPlugin::answersSampleBankLookup (const API_Adaptor::Response& response) const
{
    const auto& url = response.url;
    const int index = url.getParameterNames().indexOf ("filename");
    return index >= 0 && meta.hasProperty (ID::SampleBankName)
           && url.getParameterValues()[index] == API_Adaptor::clipLookupFileName (sampleBankFileName());
}

int InternalPlugin::getAssetId()
{
    const auto asset = meta.getOrCreateChildWithName (ID::asset, nullptr);
    for (const auto& [tree, key] : { std::pair (asset, ID::id), std::pair (meta, ID::asset_id),
                                     std::pair (meta, ID::asset_clip) })
        if (const int id = tree.getProperty (key, -1); id != -1)
            return id;
    return -1;
}

juce::URL InternalPlugin::getAssetLink()
{
    const auto asset = meta.getOrCreateChildWithName (ID::asset, nullptr);
    juce::String link;
    for (const auto* key : { "download_link", "audio_link", "preview_link" })
        if (asset.hasProperty (key))
        {
            link = asset[key].toString();
            break;
        }
    link = link.replace ("/API/Media/5462/", "/API/Media/1/");

    if (link.contains ("audio-market"))
        refreshAssetInfo (false);  // a market page, not a file: ask for the file's link
    return juce::URL (link);
}

void InternalPlugin::updateAsset (juce::ValueTree info, bool force)
{
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked() || ! info.isValid())
        return;

    if (auto* library = sharedData->getLibraryManager())
        library->updateSampleInfo (info.createCopy());
    if (! info.hasProperty (ID::id))
        return;

    auto asset = meta.getOrCreateChildWithName (ID::asset, nullptr);
    const int infoId = idOf (info), assetId = idOf (asset);
    if (infoId == -1 || ! (force || assetId == -1 || infoId == assetId))
        return;

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);
        if (key == ID::owned)
        {
            if (isPresetAvailable() || (bool) info[ID::owned])
                asset.setProperty (ID::owned, true, nullptr);
        }
        else
        {
            asset.setProperty (key, info[key], nullptr);
        }
    }

    // The link is fetched only under the client's rules (its host, its data folders).
    if (const auto link = getAssetLink(); ! link.isEmpty() && ! API_Adaptor::getCacheFileForUrl (link, false).exists())
        apiAdaptor.downloadToCache (link);
    sendChangeMessage();
}

bool InternalPlugin::isPresetAvailable() const
{
    return isPresetMetaUsable (meta, sharedData->getUserId());
}

void InternalPlugin::setPresetOwned (bool owned)
{
    if ((bool) meta[ID::owned] != owned)
        meta.setProperty (ID::owned, owned, nullptr);
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = meta.getOrCreateChildWithName (ID::asset, nullptr);
    if ((bool) asset[ID::owned] != owned)
        asset.setProperty (ID::owned, owned, nullptr);
}

bool InternalPlugin::checkAssetOwned()
{
    const int id = getAssetId();
    if (id == -1)
        return true;

    const bool assetOwned = meta.getChildWithName (ID::asset).getProperty (ID::owned, false);
    auto* library = sharedData->getLibraryManager();
    const bool libraryOwned = library != nullptr && library->isSampleOwned (id);
    if (! assetOwned && ! libraryOwned)
        return false;

    if (libraryOwned && ! assetOwned)
        setAssetOwned (true);
    else if (assetOwned && ! libraryOwned && library != nullptr)
        if (auto sample = library->getSampleInfo (id); sample.isValid())
            sample.setProperty (ID::owned, true, nullptr);
    return true;
}

juce::String InternalPlugin::getPresetPluginVersion()
{
    const auto asset = meta.getOrCreateChildWithName (ID::asset, nullptr);
    return meta.getProperty (ID::plugin_version, 0).toString() + " " + asset.getProperty (ID::plugin_version, 0).toString();
}
