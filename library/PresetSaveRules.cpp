#include "library/PresetSaveRules.h"

#include "framework/PresetHost.h"
#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"

namespace PresetSaveRules
{
namespace
{
const juce::String notSavedPrefix { "Preset not saved: " };
} // namespace

juce::String checkTitle (const juce::String& title)
{
    const auto trimmed = PresetFiles::newName (title);  // a title of only spaces or invisible characters names nothing
    if (trimmed.isEmpty() || trimmed == "name")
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
    // The title is the preset's name as the user typed it: "drift_bass" stays "drift_bass".
    const auto& newName = form.title;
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
    return storedName == name ? file.getFullPathName() : juce::String();
}

juce::String save (PresetHost& plugin, const Form& form, bool staff)
{
    if (auto problem = checkTitle (form.title); problem.isNotEmpty())
        return problem;
    if (plugin.isLoadingOrSaving())
        return "Busy loading, try again";

    // Spaces at the ends of a new name and characters nobody sees are not part of it (a
    // no-break space is a plain one); a name of an existing preset is taken as typed, so that
    // the save replaces that preset or is refused for meaning another.
    auto typed = form;
    if (const auto kept = PresetFiles::newName (typed.title);
        kept != typed.title && ! PresetHost::findPresetFile (plugin.getName(), typed.title).existsAsFile())
        typed.title = kept;

    auto meta = plugin.getPresetMeta();
    const auto before = meta.createCopy();
    applyForm (meta, typed, plugin.getName(), plugin.getVersionNumber());
    plugin.prepareForPresetSave (staff);
    plugin.applyPresetMeta (meta, true);
    if (const auto saved = plugin.savePreset(); saved.failed())
    {
        // A refused or failed save changes nothing: the preset keeps its name and details.
        meta.copyPropertiesAndChildrenFrom (before, nullptr);
        return notSavedPrefix + saved.getErrorMessage();
    }

    const auto path = PresetSaveRules::findSavedPresetFile (plugin, meta[ID::name].toString());
    if (path.isEmpty())
        return notSavedPrefix + "its file was not found after it was written";

    const juce::File file (path);
    plugin.getApiAdaptor().uploadPreset (meta, file, false);  // its answer (or failure) is reported by the processor
    plugin.registerPresetFile (file);
    plugin.rescanPresetFiles();
    return {};
}
} // namespace PresetSaveRules
