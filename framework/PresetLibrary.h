#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The rules of a processor's preset index: entries are found by their preset's name, and
    preset information from files and web answers is merged into them without ever losing an
    identifier or an ownership, and without keeping the preset's state. */
namespace PresetLibrary
{
/** The first child of `presets` whose "name" is `name`, else the first whose name is the
    same text in another form (PresetFiles::canonicalName); a new "Preset" child with that name
    is appended when there is none. */
juce::ValueTree findOrCreateEntry (juce::ValueTree presets, const juce::String& name);

enum class MergeResult
{
    ignored,   // conflicting identifiers under different names, or an "asset" tree
    replaced,  // same name, the information's identifier wins: the entry was replaced
    merged     // the information was merged property by property
};

/** Merges preset information into its entry. The caller has checked the name and product. */
MergeResult merge (juce::ValueTree entry, const juce::ValueTree& info, bool force);

/** Completes an entry from its preset file's tree: the entry loses "state" and gains, as
    text, every property of the file it does not have yet; it gets an "asset" child. Returns a
    copy of the file's "asset" child (invalid when it has none) for the processor to take in. */
juce::ValueTree fillFromFile (juce::ValueTree entry, const juce::ValueTree& fileTree);

/** What an entry keeps of a preset file's tree: its properties and a copy of its "asset"
    child, never the state it holds (as large as the largest state) or anything else. */
juce::ValueTree entryPartOf (const juce::ValueTree& preset);

/** Cleans a product's preset entries, last to first, and returns how many were removed. An
    entry goes when its name is blank, when its "pack" is the product itself (a misfiled
    entry), when it has neither "id" nor "path", when its "path" lies outside every one of
    `dataFolders`, or when a later entry has the same name and pack. No file is
    touched: only entries are dropped. Every entry kept loses "state". */
int clean (juce::ValueTree presets, const juce::String& productName, const juce::Array<juce::File>& dataFolders);

/** Properties an entry never keeps. */
void removeTransientProperties (juce::ValueTree entry);
} // namespace PresetLibrary
