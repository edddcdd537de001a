#pragma once

#include "framework/SafeFiles.h"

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
    and one per pack inside it. Names from presets, blobs and web answers become one file-name
    segment each (two names never share one) and are matched exactly (never as wildcards),
    case ignored; files are written
    through a temporary file and a rename, and nothing is deleted for failing to parse. */
namespace PresetFiles
{
/** Larger files are refused unread: a preset is a few kilobytes. */
constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;

/** What a preset file may hold: maxFileSize bytes, 20,482 elements and text pieces, 9,216
    different names, and the reader's other limits. */
XmlReader::Limits xmlLimits();

/** The file name of a preset: its display name kept apart from every other name
    (SafeFiles::fileNameSegmentFor) and ".fx". Every name that stood as itself before still
    does; "~Drift" is "~Drift.fx" and ".Drift" "#2EDrift.fx", never "Drift.fx". Empty for a
    name without a display form. Installing, listing, loading and saving all go by it. */
juce::String fileNameFor (const juce::String& presetName);

/** The file name an older version gave the preset: its display name reduced to one legal
    segment, which dropped a leading "~" or "." and much else, so that several names shared
    one. Presets saved then may still lie under it. */
juce::String legacyFileNameFor (const juce::String& presetName);

/** The preset name a file stands for: its name without the extension, decoded
    (SafeFiles::nameOfFileNameSegment). A name cut for its length is read from the file. */
juce::String presetNameOf (const juce::File& file);

/** The name the file stores for its preset ("name", else "preset_name"; empty when it stores
    neither), read from its root element alone (the head of the file, not its state). Fails
    for a file that is missing, not a plain file or not a preset. */
juce::Result readStoredName (const juce::File& file, juce::String& name);

/** Ok when a save of the named preset may write `target`: nothing is there, or the preset file
    there is that preset's (the name it stores, or its own file name when it stores none, has
    the same display form, case ignored). Otherwise why not: a save never replaces another
    preset, nor a file that does not read as one. */
juce::Result checkReplaceable (const juce::File& target, const juce::String& presetName);

/** root/<processor> when the processor's name leaves a legal folder name, else invalid. */
juce::File processorFolder (const juce::File& root, const juce::String& processorName);

/** A pack's folder inside a processor's folder, named like preset files (so "~Core" is not
    "Core"); invalid for a pack name that leaves nothing legal. */
juce::File packFolder (const juce::File& processorFolder, const juce::String& packName);

/** The pack name a pack folder stands for. */
juce::String packNameOf (const juce::File& packFolder);

/** The file named `fileName` (case ignored, no wildcards) anywhere below the folder; the most
    recently modified one when there are several, the first found among equal times. */
juce::File findNewest (const juce::File& folder, const juce::String& fileName);

/** The pack of the user's own presets inside a processor's folder. */
inline const char* const userPackName = "User";

/** The preset file of that name for a processor's folder: the user's own ("User" pack) when
    there is one, since a pack never shadows it, else the newest below the folder. */
juce::File findPreferringUserPack (const juce::File& processorFolder, const juce::String& fileName);

/** The file of the named preset in a processor's folder (findPreferringUserPack with its
    fileNameFor); when there is none, the file an older version saved it under
    (legacyFileNameFor), provided that file holds this preset and not another. */
juce::File findPresetIn (const juce::File& processorFolder, const juce::String& presetName);

/** Reads a preset file into a value tree. Fails (and leaves `result` invalid) for a missing,
    oversized or unparsable file and for a root without a child element. On a thread asked to
    exit the read ends early and is stopped (ReadResult::wasStopped): not done, and no sign of
    anything wrong with the file. */
SafeFiles::ReadResult readPresetTree (const juce::File& file, juce::ValueTree& result);

/** Writes the tree as UTF-8 XML (declaration, "\r\n" line ends) through a temporary file. */
juce::Result writePresetTree (const juce::File& target, const juce::ValueTree& tree);

/** The trace writeTreeTrace appends, as text. */
juce::String treeTraceText (const juce::ValueTree& tree, int depth);
} // namespace PresetFiles
