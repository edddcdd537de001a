#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "framework/XmlReader.h"

/** The display form of a preset name: "_" and white space become single spaces, words start
    upper case, and a space goes before an upper-case letter that follows a lower-case one
    ('my_presetName' -> 'My Preset Name'; an input that starts with "_" or a space keeps one
    leading space). Preset files, the preset-name list and library entries use this form. */
juce::String formatPresetName (const juce::String& name);

/** The platform's form of a path written with "/" (Windows: backslashes and a drive). */
juce::String toNativePath (const juce::String& path);

/** Walks a tree without any effect; kept for the library, which calls it. */
void traceValueTree (const juce::ValueTree& tree);

/** Appends a text trace of the tree (types, properties, children) to the file. */
void writeTreeTrace (const juce::ValueTree& tree, const juce::File& file, int depth);

/*  Preset files: XML with the root "Preset" and the extension ".fx", one folder per processor
    and one per pack inside it. Names from presets, blobs and web answers are reduced to one
    legal file-name segment and matched exactly (never as wildcards); files are written
    through a temporary file and a rename, and nothing is deleted for failing to parse. */
namespace PresetFiles
{
/** Larger files are refused unread: a preset is a few kilobytes. */
constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;

/** What a preset file may hold: maxFileSize bytes, 20,482 elements and text pieces, 9,216
    different names, and the reader's other limits. */
XmlReader::Limits xmlLimits();

/** "<display name>.fx" as one legal file name; empty when nothing legal is left. */
juce::String fileNameFor (const juce::String& presetName);

/** root/<processor> when the processor's name leaves a legal folder name, else invalid. */
juce::File processorFolder (const juce::File& root, const juce::String& processorName);

/** The file named `fileName` (case ignored, no wildcards) anywhere below the folder; the most
    recently modified one when there are several, the first found among equal times. */
juce::File findNewest (const juce::File& folder, const juce::String& fileName);

/** The pack of the user's own presets inside a processor's folder. */
inline const char* const userPackName = "User";

/** The preset file of that name for a processor's folder: the user's own ("User" pack) when
    there is one, since a pack never shadows it, else the newest below the folder. */
juce::File findPreferringUserPack (const juce::File& processorFolder, const juce::String& fileName);

/** Reads a preset file into a value tree. Fails (and leaves `result` invalid) for a missing,
    oversized or unparsable file and for a root without a child element. */
juce::Result readPresetTree (const juce::File& file, juce::ValueTree& result);

/** Writes the tree as UTF-8 XML (declaration, "\r\n" line ends) through a temporary file. */
juce::Result writePresetTree (const juce::File& target, const juce::ValueTree& tree);

/** The trace writeTreeTrace appends, as text. */
juce::String treeTraceText (const juce::ValueTree& tree, int depth);
} // namespace PresetFiles
