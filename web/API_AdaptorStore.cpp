// Store calls of API_Adaptor: searches, pack/preset/clip information, purchases, preset upload.
#include "web/API_Adaptor.h"

#include "framework/ProductInfo.h"
#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "web/JsonToJuceReader.h"

namespace
{
// Builds the store requests as address parameters, then queues them with addRequest or hands them
// to request or postAndStore when an answer may be wanted at once. The searches share lastSearch:
// each records its query there, and requestNextPage continues from it. Purchases run in two
// stages, with queuePurchase checking the user and queuing the request, and completePurchase
// reading the answer and telling the user how it ended. Optional text fields go through
// withNonEmpty, which leaves a blank value out instead of sending an empty field.
juce::URL withNonEmpty (const juce::URL& url, const juce::String& name, const juce::String& value)
{
    return value.isEmpty() ? url : url.withParameter (name, value);
}

/** "artist" by number when one is set, else by name when one is given. */
juce::URL withArtist (juce::URL url, const SearchQuery& q)
{
    // The number -1 means no artist number. Number and name travel in the same field, so only one
    // of them can be sent, and the number wins.
    if (q.artistId != -1)
        return url.withParameter ("artist", juce::String (q.artistId));
    return withNonEmpty (url, "artist", q.artist);
}

/** The filter fields both clip searches end with. */
juce::URL withClipFilters (juce::URL url, const SearchQuery& q, const juce::String& email)
{
    url = withArtist (url, q);
    url = withNonEmpty (url, "type", q.type);
    url = withNonEmpty (url, "genre", q.genre);
    return withNonEmpty (url, "email", email);
}

juce::String runningApplicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return ProductInfo::name;  // inside a host there is no application object
}
} // namespace

juce::URL API_Adaptor::withLookupEmail (juce::URL url) const
{
    // The name of the e-mail field depends on the call: the clip calls and searchPresetPacks send
    // "email", while the preset lookups, searchPresets and the upload send "user_email". Keep each
    // call's own name when sharing code between them.
    return withNonEmpty (url, "user_email", staticEmail());
}

//==============================================================================
void API_Adaptor::searchClips (SearchQuery q)
{
    lastSearch = q;
    auto url = endpoint ("audioclip/search_audio/").withParameter ("search", q.search);
    // A pack number takes precedence over a pack name, and with neither set the search is not
    // limited to a pack.
    if (q.packId == -1)
        url = withNonEmpty (url, "pack_name", q.packName);
    else
        url = url.withParameter ("pack_id", juce::String (q.packId));
    // While the page count is still 0 the request goes out without a page field; only a query that
    // already knows of pages asks for a particular one.
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Bounds under these limits count as not set. A range of 70 to 84 is therefore sent without
    // either bound, while 80 to 85 sends both.
    if (q.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    addRequest (withClipFilters (url, q, staticEmail()), post, {});
}

void API_Adaptor::searchClipPacks (SearchQuery q)
{
    lastSearch = q;
    auto url = endpoint ("clip/search_packs/")
                   .withParameter ("search", q.search)
                   .withParameter ("searchPlatform", q.platform);
    if (q.pages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Here only 0 means that a bound is not set, so the range of 70 to 84 that searchClips leaves
    // out is sent in full. One search for clips runs both methods and can thus filter clips and
    // packs differently.
    if (q.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    addRequest (withClipFilters (url, q, staticEmail()), post, {});
}

void API_Adaptor::searchPresets (SearchQuery q)
{
    lastSearch = q;
    // The page and the e-mail field are sent in every case here, even when the page count is 0 or
    // the e-mail is blank.
    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("product_name", q.platform)
                   .withParameter ("user_email", staticEmail())
                   .withParameter ("page", juce::String (q.page));
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    url = withNonEmpty (url, "search", q.search);
    if (q.ownedOnly)
        url = url.withParameter ("owned_only", "1");
    addRequest (url, post, {});
}

void API_Adaptor::searchPresetPacks (SearchQuery q)
{
    lastSearch = q;
    const auto url = endpoint ("presets/search_packs/")
                         .withParameter ("search", q.search)
                         .withParameter ("product_name", q.platform)
                         .withParameter ("page", juce::String (q.page));
    addRequest (withNonEmpty (url, "email", staticEmail()), post, {});
}

void API_Adaptor::searchClipsInPack (int packId, int page)
{
    // Only these five fields are replaced; the others, such as artist and genre, keep their values
    // from the search before. The kind has to be set because requestNextPage goes through search,
    // which chooses the request by it. The page asked for is not recorded: with page 0 of 1 as set
    // here, requestNextPage would move on to page 1.
    lastSearch.packId = packId;
    lastSearch.page = 0;
    lastSearch.pages = 1;
    lastSearch.kind = SearchKind::clips;
    lastSearch.search = {};

    const auto url = endpoint ("audioclip/search_audio/")
                         .withParameter ("pack", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("searchPlatform", runningApplicationName())
                         .withParameter ("page", juce::String (page));
    addRequest (withNonEmpty (url, "email", staticEmail()), post, {});
}

void API_Adaptor::requestPresetsInPack (int packId)
{
    // The state is prepared as in searchClipsInPack, but with the preset kind, so that a following
    // page is looked for among presets. The request itself asks for page 1.
    lastSearch.packId = packId;
    lastSearch.page = 0;
    lastSearch.pages = 1;
    lastSearch.kind = SearchKind::presets;
    lastSearch.search = {};

    const auto url = endpoint ("presets/get_presets/")
                         .withParameter ("pack_id", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("page", "1");
    addRequest (withNonEmpty (url, "user_email", staticEmail()), post, {});
}

void API_Adaptor::search (SearchQuery q, bool clearFirst)
{
    // Clearing has to come before the new requests are added, or it would remove them as well.
    // requestNextPage passes false, so requests still waiting are kept.
    if (clearFirst)
        clearQueues();
    // The individual searches store the query again, but a kind that falls to the default branch
    // calls none of them and is recorded only here.
    lastSearch = q;

    switch (q.kind)
    {
        // A search for single items also looks for matching packs, so one call queues two
        // requests, the items first. The pack kinds queue one.
        case SearchKind::clips:       searchClips (q); searchClipPacks (q); break;
        case SearchKind::clipPacks:   searchClipPacks (q); break;
        case SearchKind::presets:     searchPresets (q); searchPresetPacks (q); break;
        case SearchKind::presetPacks: searchPresetPacks (q); break;
        default: break;
    }
}

void API_Adaptor::requestNextPage()
{
    // With page 2 of 3, the page becomes 3 and is requested; the next call finds 3 of 3 and does
    // nothing. The increase must come before the search, which takes its page from this query.
    if (lastSearch.page >= lastSearch.pages)
        return;
    ++lastSearch.page;
    search (lastSearch, false);
}

//==============================================================================
void API_Adaptor::requestClipPackInfo (int packId)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), post, {});
}

void API_Adaptor::requestClipPackInfoByName (juce::String packName)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("name", packName), post, {});
}

void API_Adaptor::requestPresetPack (int packId)
{
    addRequest (endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)), post, {});
}

void API_Adaptor::requestPresetPackByName (juce::String productName, juce::String packName)
{
    addRequest (endpoint ("presets/get_pack/")
                    .withParameter ("product_name", productName)
                    .withParameter ("pack_name", packName),
                post, {});
}

API_Adaptor::Response API_Adaptor::getPresetInfoById (int presetId, bool sync)
{
    const auto url = endpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));
    return request (withLookupEmail (url), sync);
}

API_Adaptor::Response API_Adaptor::getPresetInfoByName (juce::String presetName, juce::String productName, bool sync)
{
    const auto url = endpoint ("presets/get_preset/")
                         .withParameter ("preset_name", presetName)
                         .withParameter ("product_name", productName);
    return request (withLookupEmail (url), sync);
}

void API_Adaptor::requestClipInfo (int clipId, bool sync, bool owned)
{
    // Zero is refused here along with negative numbers, whereas downloadClip and purchaseClip
    // treat only -1 as no clip.
    if (clipId <= 0)
        return;
    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    url = withNonEmpty (url, "email", staticEmail());

    if (sync)
        postAndStore (url, 3000, false);
    else
        addRequest (url, post, {});
}

juce::String API_Adaptor::clipLookupFileName (const juce::String& fileName)
{
    // Characters outside this list are dropped, not replaced, so "Kick (1)#2.wav" becomes "Kick
    // 12.wav". Accented letters go too, and different file names can end up as the same lookup
    // name.
    return fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");
}

juce::ValueTree API_Adaptor::getClipInfoByFileName (juce::String fileName, bool sync, juce::String pack)
{
    if (fileName.isEmpty())
        return {};

    const auto filtered = clipLookupFileName (fileName);
    auto url = withNonEmpty (endpoint ("clip/get_audio_info/"), "pack", pack);
    if (hasStoredEmail())
        url = url.withParameter ("email", staticEmail());
    url = url.withParameter ("filename", filtered);

    if (! sync)
    {
        // The answer arrives later, so the empty tree returned here means "not known yet" and must
        // not be read as "no such clip".
        addRequest (url, post, {});
        return {};
    }
    return postAndStore (url, 3000, true).tree;
}

//==============================================================================
void API_Adaptor::purchaseClip (int clipId)
{
    // The missing clip is passed on as a flag instead of being refused here, so that a user who is
    // not logged in is still told so.
    queuePurchase ("clip/purchase/", "clip_id", clipId, clipId == -1);
}

bool API_Adaptor::purchasePresetPack (int packId)
{
    return queuePurchase ("presets/purchase_pack/", "pack_id", packId);
}

void API_Adaptor::purchasePreset (int presetId)
{
    queuePurchase ("presets/purchase/", "preset_id", presetId);
}

bool API_Adaptor::queuePurchase (const char* path, const char* itemField, int itemId, bool noItem)
{
    // The login is checked before the item: a missing user gives a message, a missing item only a
    // silent false. A result of true means that the purchase was queued, not that it went through;
    // completePurchase reports the outcome.
    const auto user = userNumber();
    if (user == -1)
    {
        notify ("Not Logged In!");
        return false;
    }
    if (noItem)
        return false;

    const auto url = endpoint (path)
                         .withParameter ("user_id", juce::String (user))
                         .withParameter (itemField, juce::String (itemId));
    // Adding parameters does not fill an empty address, so this test still recognises a missing
    // service after the fields have been set.
    if (url.isEmpty() || shuttingDown)
    {
        notify ("Purchase Failed!");  // no service to ask: the same as no connection
        return false;
    }
    addRequest (url, purchase, {});
    return true;
}

void API_Adaptor::completePurchase (const juce::URL& url, const HttpResult& result)
{
    storeResponse (url, result.body, result.status);  // the browser and the library act on it
    // The address in hand carries the user and item numbers, so both sides are compared without
    // parameters. The answer has been stored by this point, and no message is shown for a clip.
    if (url.toString (false) == endpoint ("clip/purchase/").toString (false))
        return;  // a clip's answer is only acted on by its listeners

    // Only a 2xx answer can complete a purchase; an error page may still explain itself.
    const auto answer = JsonToJuceReader::toTree (result.body, ID::tree);
    // Both conditions are needed: a 2xx answer without a balance falls through to the error
    // message or the general failure below, and so does an error status that carries a balance.
    if (result.succeeded() && answer.hasProperty (ID::balance))
    {
        // The user tree belongs to the message thread: the new balance is handed over to it.
        const auto balance = (double) answer.getProperty (ID::balance);
        // The balance is captured as a plain number, so the later call needs neither the parsed
        // answer nor this object to be alive.
        juce::MessageManager::callAsync ([balance] { userData.setProperty (ID::balance, balance, nullptr); });
        notify ("Purchase Complete!");
        return;
    }

    if (answer.hasProperty (ID::error_message))
    {
        // A preset already owned is no news; a pack's purchase says so.
        const auto message = answer.getProperty (ID::error_message).toString();
        const bool isPack = url.toString (false) == endpoint ("presets/purchase_pack/").toString (false);
        // The text must match exactly, including upper and lower case; any other wording is shown
        // for a single preset too.
        if (isPack || message != "Already Owned")
            notify (message);
        return;
    }

    notify ("Purchase Failed!");
}

//==============================================================================
API_Adaptor::Response API_Adaptor::uploadPreset (juce::ValueTree meta, juce::File presetFile, bool sync)
{
    auto url = endpoint ("presets/upload_preset/");
    // Each remaining property becomes a form field under its own name. "state" and "owned" are
    // left out in any mix of case, and so are properties with an empty value.
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto name = meta.getPropertyName (i).toString();
        const auto value = meta.getProperty (name).toString();
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned") || name.isEmpty() || value.isEmpty())
            continue;
        url = url.withParameter (name, value);
    }

    const auto asset = meta.getChildWithName (ID::asset);
    // A missing id reads as -1 through the default, so an asset without one adds no field, just
    // like an asset whose id is -1.
    if (asset.isValid() && (int) asset.getProperty (ID::id, -1) != -1)
        url = url.withParameter ("asset_id", asset.getProperty (ID::id).toString());

    // Read now, as a plain file within a preset's cap, rather than opened by the upload.
    juce::MemoryBlock presetBytes;
    // The empty address is ruled out first, so the file is not read when there is no service. If
    // the file is not given or cannot be read within the cap, the request still goes out with the
    // fields alone.
    if (! url.isEmpty() && presetFile != juce::File()
        && SafeFiles::readPlainFile (presetFile, (size_t) PresetFiles::maxFileSize, presetBytes).wasOk())
        url = url.withDataToUpload ("preset_file", presetFile.getFileName(), presetBytes, "txt");
    url = url.withParameter ("user_email", staticEmail());
    return request (url, sync);
}
