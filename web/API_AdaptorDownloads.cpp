// Download calls of API_Adaptor and the rule that maps a download address to its local file.
#include "web/API_Adaptor.h"

#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "web/JsonToJuceReader.h"
#include "web/ServicePolicy.h"
#include "web/TextForms.h"

namespace
{
// Turns a download address, or a request for a preset or clip, into a local target file and queues
// the transfer. Names taken from an address or a caller reach the disk only through
// ServicePolicy::childInside, which gets a root folder with them. An empty juce::File coming back
// means there is no target, and then nothing is queued. A clip takes two steps: a request for its
// information, then the link in the answer follows the same path as any other address.
juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    // JUCE keeps parameter names and values in two parallel arrays, so the position of the name
    // also finds its value; a missing name gives -1 and ends as an empty string.
    const auto index = url.getParameterNames().indexOf (name);
    return index < 0 ? juce::String() : url.getParameterValues()[index];
}

/** The address's path, one entry per segment, unescaped and with "_" and "+" as spaces.
    An escaped NUL would end the name where it stands: such a segment is refused (left empty). */
juce::StringArray cacheSegments (const juce::URL& url)
{
    juce::StringArray segments;
    segments.addTokens (url.getSubPath (false), "/", {});
    // Splitting comes before unescaping, so an escaped slash stays within its segment instead of
    // adding a folder level. For example, "packs/My_Kit/Kick%2B1.wav" gives "packs", "My Kit" and
    // "Kick 1.wav".
    for (auto& segment : segments)
        segment = segment.contains ("%00") ? juce::String()
                                           : juce::URL::removeEscapeChars (segment).replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');
    return segments;
}
} // namespace

juce::File API_Adaptor::getCacheFileForUrl (juce::URL url, bool useFallbackRoot)
{
    const auto base = getServiceBaseUrl();
    // A preset address names its file in the query rather than the path, so it is compared without
    // its parameters and mapped from them.
    if (base.isNotEmpty() && url.toString (false) == base + "presets/download_preset/")
        return ServicePolicy::childInside (userPresetsFolder, { parameterOf (url, "product_name"),
                                                                parameterOf (url, "preset_name") + ".fx" });

    const auto segments = cacheSegments (url);
    const auto file = ServicePolicy::childInside (userDownloadsFolder, segments);
    // The shared folder is tried only when the user's copy is missing. The file returned from
    // there may not exist either, so callers still have to check.
    if (useFallbackRoot && file != juce::File() && ! file.exists())
        return ServicePolicy::childInside (sharedDownloadsFolder, segments);
    return file;
}

juce::File API_Adaptor::getPictureCacheFileForUrl (juce::URL url)
{
    return ServicePolicy::childInside (userPictureCacheFolder, cacheSegments (url));
}

bool API_Adaptor::downloadToCache (juce::URL url)
{
    if (url.isEmpty())
        return false;
    // Passing false keeps the target in the user's folder even when the file is missing there,
    // which is the normal case before a download.
    const auto target = getCacheFileForUrl (url, false);
    return target != juce::File() && queueDownload (url, target.getFullPathName());
}

bool API_Adaptor::downloadUrlToCache (juce::String address)
{
    signalThreadShouldExit();  // the answer of the request in flight is no longer wanted
    return downloadToCache (juce::URL (address));
}

bool API_Adaptor::downloadPreset (juce::String presetName, juce::String productName, juce::String packName)
{
    const auto displayName = TextForms::presetDisplayName (presetName);
    // The three-character prefix is dropped before both the request and the folder name are built,
    // so "ZV Synth" is asked for and filed as "Synth".
    if (productName.startsWith ("ZV "))
        productName = productName.substring (3);

    const auto url = endpoint ("presets/download_preset/")
                         .withParameter ("preset_name", displayName)
                         .withParameter ("product_name", productName);

    juce::StringArray segments { productName };
    if (packName.isNotEmpty())  // a preset without a pack lies in the product's folder
        segments.add (packName);
    segments.add (displayName + ".fx");

    const auto target = ServicePolicy::childInside (userPresetsFolder, segments);
    return target != juce::File() && queueDownload (url, target.getFullPathName());
}

bool API_Adaptor::downloadClip (int clipId, juce::String pack, bool owned)
{
    if (clipId == -1)
        return false;

    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (hasStoredEmail())
        url = url.withParameter ("email", staticEmail());
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (owned)
        url = url.withParameter ("owned", "1");

    // The link has to be known before anything can be queued, so the caller waits here for the
    // answer.
    const auto result = synchronousPost (url, 10000);
    if (! result.succeeded())
        return false;

    const auto answer = JsonToJuceReader::toTree (result.body, ID::resp);
    // The preview stands in only when the download_link property is absent; one that is present
    // but empty makes the call return false.
    const auto link = answer.hasProperty (ID::download_link) ? answer.getProperty (ID::download_link).toString()
                                                           : answer.getProperty (ID::preview_link).toString();
    return link.isNotEmpty() && downloadToCache (juce::URL (link));
}
