/*
 * Maintains a preset index held as one tree with a child per preset, and decides what such a child
 * may take in. A caller finds or adds the entry by name, then merges web information into it or
 * completes it from the preset's file; cleaning walks the index and drops entries that break its
 * rules. ValueTree arguments are handles to shared nodes, so the changes land in the caller's own
 * tree. They go in without an undo manager, and no lock is taken here.
 */
#include "PresetLibrary.h"

#include "framework/PresetFiles.h"
#include "framework/PropertyIds.h"

namespace PresetLibrary
{
namespace
{
// A missing id and a stored -1 both mean "no identifier". An id kept as text, as fillFromFile
// stores it, converts as well: "12" gives 12.
int idOf (const juce::ValueTree& tree)
{
    return tree.getProperty (ID::id, -1);
}

/** Whether one property of the information goes into the entry, by the merge rules. */
bool shouldCopy (const juce::ValueTree& entry, const juce::Identifier& key, const juce::var& value, bool force)
{
    const auto name = key.toString();
    if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("dirty"))
        return false;
    if ((name.equalsIgnoreCase ("name") || name.equalsIgnoreCase ("preset_name")) && value.toString().isEmpty())
        return false;
    // Without force, an id is filled in only where the entry has none.
    if (name.equalsIgnoreCase ("id"))
        return (int) value != -1 && (force || ! entry.hasProperty (ID::id) || idOf (entry) == -1);
    if (name.equalsIgnoreCase ("download_link") && value.toString().endsWith ("fx"))
        return false; // a link to the preset file itself is not kept
    // Compared as text, so 5 and "5" count as equal and the entry keeps the type it already has.
    return entry.getProperty (key).toString() != value.toString();
}
} // namespace

juce::ValueTree findOrCreateEntry (juce::ValueTree presets, const juce::String& name)
{
    // The exact name is tried over the whole index first, so it wins over an earlier entry that
    // matches only in canonical form.
    if (auto entry = presets.getChildWithProperty (ID::name, name); entry.isValid())
        return entry;
    // The same name in another encoding of its accents, or with spaces at its end, is this one.
    const auto canonical = PresetFiles::canonicalName (name);
    for (const auto& entry : presets)
        if (PresetFiles::canonicalName (entry[ID::name].toString()) == canonical)
            return entry;

    juce::ValueTree entry (ID::Preset, { { ID::name, name } });
    presets.appendChild (entry, nullptr);
    return entry;
}

void removeTransientProperties (juce::ValueTree entry)
{
    for (const auto* key : { "state", "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                             "vantrove_asset_id", "vantrove_producer_name" })
        entry.removeProperty (key, nullptr);
}

// Settles the identifiers first, then the properties. Entry 12 and information 40 under one name:
// replaced. The same ids under different names: ignored. Entry 12 and information without an id,
// not forced: falls through to the property merge, and 12 stays.
MergeResult merge (juce::ValueTree entry, const juce::ValueTree& info, bool force)
{
    const int entryId = idOf (entry), infoId = idOf (info);
    if (entryId != -1 && entryId != infoId)
    {
        if (! entry[ID::name].toString().equalsIgnoreCase (info[ID::name].toString()))
            return MergeResult::ignored;
        if (force || infoId != -1)
        {
            // The node is emptied and refilled rather than swapped, so it keeps its place in the
            // index and handles held elsewhere stay valid.
            entry.removeAllProperties (nullptr);
            entry.removeAllChildren (nullptr);
            entry.copyPropertiesAndChildrenFrom (info, nullptr);
            removeTransientProperties (entry);
            return MergeResult::replaced;
        }
    }

    if (info.hasType (ID::asset))
        return MergeResult::ignored;

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);
        const auto& value = info.getProperty (key);
        if (key.toString().equalsIgnoreCase ("owned"))
        {
            if (! (bool) entry[ID::owned] && (bool) value)
                entry.setProperty (ID::owned, true, nullptr); // ownership is never taken back
        }
        else if (shouldCopy (entry, key, value, force))
        {
            entry.setProperty (key, value, nullptr);
        }
    }

    // shouldCopy lets several of these properties through, so they have to be taken out after the
    // loop.
    removeTransientProperties (entry);
    return MergeResult::merged;
}

juce::ValueTree fillFromFile (juce::ValueTree entry, const juce::ValueTree& fileTree)
{
    entry.removeProperty (ID::state, nullptr);
    for (int i = 0; i < fileTree.getNumProperties(); ++i)
    {
        const auto key = fileTree.getPropertyName (i);
        // What the entry already has wins over the file.
        if (key != ID::state && ! entry.hasProperty (key))
            entry.setProperty (key, fileTree[key].toString(), nullptr);
    }
    entry.getOrCreateChildWithName (ID::asset, nullptr);

    const auto asset = fileTree.getChildWithName (ID::asset);
    // A copy, because a ValueTree node can have only one parent and the original still belongs to
    // the file's tree.
    return asset.isValid() ? asset.createCopy() : juce::ValueTree();
}

juce::ValueTree entryPartOf (const juce::ValueTree& preset)
{
    juce::ValueTree part (preset.getType());
    part.copyPropertiesFrom (preset, nullptr);
    if (const auto asset = preset.getChildWithName (ID::asset); asset.isValid())
        part.appendChild (asset.createCopy(), nullptr);
    return part;
}

namespace
{
bool liesInside (const juce::String& path, const juce::Array<juce::File>& folders)
{
    // Tested before a File is made, since JUCE expects an absolute path there. An empty path fails
    // here too and so counts as outside.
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
    if (entry[ID::name].toString().trim().isEmpty())
        return true;
    // productName must not be empty, or an entry without a pack would match it.
    if (entry[ID::pack].toString().equalsIgnoreCase (productName))
        return true;  // misfiled: the file itself stays where it is
    // An id alone is enough to stay: such an entry needs no file.
    if (! entry.hasProperty (ID::id) && ! entry.hasProperty (ID::path))
        return true;
    return entry.hasProperty (ID::path) && ! liesInside (entry[ID::path].toString(), dataFolders);
}
} // namespace

int clean (juce::ValueTree presets, const juce::String& productName, const juce::Array<juce::File>& dataFolders)
{
    int removed = 0;
    juce::StringArray seen;
    // Backwards, so that a removal does not shift the entries still to be visited.
    for (int i = presets.getNumChildren(); --i >= 0;)
    {
        auto entry = presets.getChild (i);
        // Dropped entries never reach `seen`, so a bad later duplicate does not cost an earlier
        // good entry its place.
        if (isDropped (entry, productName, dataFolders))
        {
            presets.removeChild (i, nullptr);
            ++removed;
            continue;
        }
        entry.removeProperty (ID::state, nullptr);

        // Of several entries with one name and pack, the last in the tree stays. Names are
        // compared as they are: "drift" and "Drift" are two presets.
        const auto key = entry[ID::name].toString() + "\n" + entry[ID::pack].toString();
        // With drift/A, haze/A, drift/A in the tree, indices 2 and 1 are kept, 0 is removed and
        // the result is 1.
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
