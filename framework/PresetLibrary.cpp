#include "PresetLibrary.h"

namespace PresetLibrary
{
namespace
{
const juce::Identifier nameKey { "name" }, idKey { "id" }, ownedKey { "owned" }, stateKey { "state" };

int idOf (const juce::ValueTree& tree)
{
    return tree.getProperty (idKey, -1);
}

/** Whether one property of the information goes into the entry, by the merge rules. */
bool shouldCopy (const juce::ValueTree& entry, const juce::Identifier& key, const juce::var& value, bool force)
{
    const auto name = key.toString();
    if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("dirty"))
        return false;
    if ((name.equalsIgnoreCase ("name") || name.equalsIgnoreCase ("preset_name")) && value.toString().isEmpty())
        return false;
    if (name.equalsIgnoreCase ("id"))
        return (int) value != -1 && (force || ! entry.hasProperty (idKey) || idOf (entry) == -1);
    if (name.equalsIgnoreCase ("download_link") && value.toString().endsWith ("fx"))
        return false; // a link to the preset file itself is not kept
    return entry.getProperty (key).toString() != value.toString();
}
} // namespace

juce::ValueTree findOrCreateEntry (juce::ValueTree presets, const juce::String& displayName)
{
    if (auto entry = presets.getChildWithProperty (nameKey, displayName); entry.isValid())
        return entry;

    juce::ValueTree entry ("Preset", { { nameKey, displayName } });
    presets.appendChild (entry, nullptr);
    return entry;
}

void removeTransientProperties (juce::ValueTree entry)
{
    for (const auto* key : { "state", "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                             "vantrove_asset_id", "vantrove_producer_name" })
        entry.removeProperty (key, nullptr);
}

MergeResult merge (juce::ValueTree entry, const juce::ValueTree& info, bool force)
{
    const int entryId = idOf (entry), infoId = idOf (info);
    if (entryId != -1 && entryId != infoId)
    {
        if (! entry[nameKey].toString().equalsIgnoreCase (info[nameKey].toString()))
            return MergeResult::ignored;
        if (force || infoId != -1)
        {
            entry.removeAllProperties (nullptr);
            entry.removeAllChildren (nullptr);
            entry.copyPropertiesAndChildrenFrom (info, nullptr);
            removeTransientProperties (entry);
            return MergeResult::replaced;
        }
    }

    if (info.hasType ("asset"))
        return MergeResult::ignored;

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);
        const auto& value = info.getProperty (key);
        if (key.toString().equalsIgnoreCase ("owned"))
        {
            if (! (bool) entry[ownedKey] && (bool) value)
                entry.setProperty (ownedKey, true, nullptr); // ownership is never taken back
        }
        else if (shouldCopy (entry, key, value, force))
        {
            entry.setProperty (key, value, nullptr);
        }
    }

    removeTransientProperties (entry);
    return MergeResult::merged;
}
} // namespace PresetLibrary
