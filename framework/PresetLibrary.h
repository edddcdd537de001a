#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The rules of a processor's preset index: entries are found by their display name, and
    preset information from files and web answers is merged into them without ever losing an
    identifier or an ownership, and without keeping the preset's state. */
namespace PresetLibrary
{
/** The first child of `presets` whose "name" equals `displayName`; a new "Preset" child with
    that name is appended when there is none. */
juce::ValueTree findOrCreateEntry (juce::ValueTree presets, const juce::String& displayName);

enum class MergeResult
{
    ignored,   // conflicting identifiers under different names, or an "asset" tree
    replaced,  // same name, the information's identifier wins: the entry was replaced
    merged     // the information was merged property by property
};

/** Merges preset information into its entry. The caller has checked the name and product. */
MergeResult merge (juce::ValueTree entry, const juce::ValueTree& info, bool force);

/** Properties an entry never keeps. */
void removeTransientProperties (juce::ValueTree entry);
} // namespace PresetLibrary
