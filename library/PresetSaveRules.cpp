#include "library/PresetSaveRules.h"

#include "framework/PresetHost.h"
#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"

namespace PresetSaveRules
{
juce::String checkTitle (const juce::String& title)
{
    const auto trimmed = title.trim();
    if (trimmed.isEmpty() || trimmed == "name" || formatPresetName (trimmed).trim().isEmpty())
        return "You must name the preset";
    return {};
}

juce::String normaliseTags (const juce::String& text)
{
    juce::StringArray kept;
    juce::String token;
    bool quoted = false;
    auto finish = [&]
    {
        if (const auto t = token.trim(); t.length() >= 2)
            kept.add (t);
        token.clear();
    };
    for (const auto c : text)
    {
        if (c == '"')
            quoted = ! quoted;
        if (c == ',' && ! quoted)
            finish();
        else
            token << juce::String::charToString (c);
    }
    finish();
    return kept.joinIntoString (",");
}

void applyForm (juce::ValueTree meta, const Form& form, const juce::String& productName, double productVersion)
{
    const auto newName = formatPresetName (form.title);
    if (newName != meta[ID::name].toString())
        for (const auto& key : { ID::id, ID::AssetId, ID::userId, ID::pack_id })
            meta.removeProperty (key, nullptr);

    meta.setProperty (ID::name, newName, nullptr);
    meta.setProperty (ID::preset_name, newName, nullptr);
    meta.setProperty (ID::tags, normaliseTags (form.tags), nullptr);
    meta.setProperty (ID::group, juce::String(), nullptr);
    meta.setProperty (ID::comments, form.comments, nullptr);
    meta.setProperty (ID::pack, form.pack, nullptr);
    meta.setProperty (ID::product_name, productName, nullptr);
    meta.setProperty (ID::product_version, juce::String (productVersion, 2), nullptr);
}

juce::String findSavedPresetFile (PresetHost& plugin, const juce::String& name)
{
    const auto file = plugin.getLastSavedPresetFile();
    if (! file.existsAsFile())
        return {};
    const auto stored = PresetHost::readPresetFile (file);
    const auto storedName = stored.getProperty (ID::name, stored[ID::preset_name]).toString();
    return formatPresetName (storedName) == formatPresetName (name) ? file.getFullPathName() : juce::String();
}

juce::String save (PresetHost& plugin, const Form& form, bool staff)
{
    if (auto problem = checkTitle (form.title); problem.isNotEmpty())
        return problem;
    if (plugin.isLoadingOrSaving())
        return "Busy loading, try again";

    auto meta = plugin.getPresetMeta();
    applyForm (meta, form, plugin.getName(), plugin.getVersionNumber());
    plugin.prepareForPresetSave (staff);
    plugin.applyPresetMeta (meta, true);
    if (! plugin.savePreset())
        return "Preset not saved";

    const auto path = PresetSaveRules::findSavedPresetFile (plugin, meta[ID::name].toString());
    if (path.isEmpty())
        return "Preset not saved";

    const juce::File file (path);
    plugin.getApiAdaptor().uploadPreset (meta, file, false);  // its answer (or failure) is reported by the processor
    plugin.registerPresetFile (file);
    plugin.rescanPresetFiles();
    return {};
}
} // namespace PresetSaveRules
