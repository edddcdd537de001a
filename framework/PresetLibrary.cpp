#include "PresetLibrary.h"

#include "framework/PresetFiles.h"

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

juce::ValueTree fillFromFile (juce::ValueTree entry, const juce::ValueTree& fileTree)
{
    entry.removeProperty (stateKey, nullptr);
    for (int i = 0; i < fileTree.getNumProperties(); ++i)
    {
        const auto key = fileTree.getPropertyName (i);
        if (key != stateKey && ! entry.hasProperty (key))
            entry.setProperty (key, fileTree[key].toString(), nullptr);
    }
    entry.getOrCreateChildWithName ("asset", nullptr);

    const auto asset = fileTree.getChildWithName ("asset");
    return asset.isValid() ? asset.createCopy() : juce::ValueTree();
}

namespace
{
bool liesInside (const juce::String& path, const juce::Array<juce::File>& folders)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    for (const auto& folder : folders)
        if (file.isAChildOf (folder))
            return true;
    return false;
}

/** True when the cleaning rules drop the entry. */
bool isDropped (const juce::ValueTree& entry, const juce::String& productName, const juce::Array<juce::File>& dataFolders)
{
    if (formatPresetName (entry[nameKey].toString()).trim().isEmpty())
        return true;
    if (entry["pack"].toString().equalsIgnoreCase (productName))
        return true;  // misfiled: the file itself stays where it is
    if (! entry.hasProperty (idKey) && ! entry.hasProperty ("path"))
        return true;
    return entry.hasProperty ("path") && ! liesInside (entry["path"].toString(), dataFolders);
}
} // namespace

int clean (juce::ValueTree presets, const juce::String& productName, const juce::Array<juce::File>& dataFolders)
{
    int removed = 0;
    juce::StringArray seen;
    for (int i = presets.getNumChildren(); --i >= 0;)
    {
        auto entry = presets.getChild (i);
        if (isDropped (entry, productName, dataFolders))
        {
            presets.removeChild (i, nullptr);
            ++removed;
            continue;
        }
        entry.removeProperty (stateKey, nullptr);

        // Of several entries with one name and pack, the last in the tree stays.
        const auto key = formatPresetName (entry[nameKey].toString()) + "\n" + entry["pack"].toString();
        if (seen.contains (key))
        {
            presets.removeChild (i, nullptr);
            ++removed;
        }
        else
        {
            seen.add (key);
        }
    }
    return removed;
}
} // namespace PresetLibrary
