#pragma once

#include <juce_data_structures/juce_data_structures.h>

class PresetHost;

/*  What saving a preset from the save panel does, apart from the panel itself: the form's
    checks, the metadata it writes, the save, the upload and the registration. */
namespace PresetSaveRules
{
/** The form's fields as the user left them. */
struct Form
{
    juce::String title, tags, comments, pack;
};

/** "You must name the preset" for an empty title or the untouched placeholder "name";
    empty when the title is usable. */
juce::String checkTitle (const juce::String& title);

/** The tags text as stored: split at "," (a section in double quotes is one token, quotes
    kept), each token trimmed, tokens shorter than 2 characters dropped, joined by ",". */
juce::String normaliseTags (const juce::String& text);

/** Writes the form into the metadata; the title is the preset's name as typed. A renamed
    preset is a new one for the service: its "id", "AssetId", "userId" and "pack_id" go. */
void applyForm (juce::ValueTree meta, const Form& form, const juce::String& productName, double productVersion);

/** The exact file the processor's last successful save wrote, when it holds the preset of
    that name; empty otherwise. Never a pattern search: a name may contain wildcard letters. */
juce::String findSavedPresetFile (PresetHost& plugin, const juce::String& name);

/** Checks the form, saves the preset, queues its upload on the processor's web client and
    registers the file. Returns the failure ("You must name the preset", "Preset not saved: "
    and why, in the system's words where a file could not be written) or an empty text when
    the preset was saved. Message thread. */
juce::String save (PresetHost& plugin, const Form& form, bool staff);
} // namespace PresetSaveRules

/** This name for the command-style call sites. */
inline juce::String findSavedPresetFile (PresetHost& plugin, const juce::String& name)
{
    return PresetSaveRules::findSavedPresetFile (plugin, name);
}
