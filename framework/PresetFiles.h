#pragma once

#include "framework/SafeFiles.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "framework/XmlReader.h"

#include <functional>

/** The display form of a name: "_" and white space become single spaces, words start upper
    case, and a space goes before an upper-case letter that follows a lower-case one
    ('my_presetName' -> 'My Preset Name'; an input that starts with "_" or a space keeps one
    leading space). Pack names take this form; a preset's name is kept as it was given. */
juce::String formatPresetName (const juce::String& name);

/** The platform's form of a path written with "/" (Windows: backslashes and a drive). */
juce::String toNativePath (const juce::String& path);

/** Walks a tree without any effect; kept for the library, which calls it. */
void traceValueTree (const juce::ValueTree& tree);

/** Appends a text trace of the tree (types, properties, children) to the file. */
void writeTreeTrace (const juce::ValueTree& tree, const juce::File& file, int depth);

/*  Preset files: XML with the root "Preset" and the extension ".fx", one folder per processor
    and one per pack inside it. A preset is known by the name it stores ("name", else
    "preset_name"; a file that stores none by its file name): that is the name the preset list
    shows, the name a load asks for and the file it opens, whatever the file is called (an
    older version's shortened file name, a pack's file named otherwise, a numbered one).
    Names are kept as given, and names that look alike mean one preset: names that differ only
    in letter case, in the encoding of their accents, in width forms (full-width letters), in
    the kind and number of their spaces, in spaces at their ends or in invisible characters
    (nameKey). A save never makes a second preset of such a name, and an archive's preset of
    such a name is installed under a name of its own (IncomingPresetNames). Files are written
    through a temporary file and a rename, and nothing is deleted for failing to parse. */
namespace PresetFiles
{
/** Larger files are refused unread: a preset is a few kilobytes. */
constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;

/** What a preset file may hold: maxFileSize bytes, 20,482 elements and text pieces, 9,216
    different names, and the reader's other limits. */
XmlReader::Limits xmlLimits();

/** The name as it looks (UnicodeForms::lookAlikeForm): width forms as plain letters,
    accents composed, invisible characters dropped, every run of spaces one plain space and
    none at the ends. Names of one canonical form look the same in the list. */
juce::String canonicalName (const juce::String& presetName);

/** The canonical name with its letter case folded: names of one key mean one preset. */
juce::String nameKey (const juce::String& presetName);

/** A name typed for a new preset as it is kept: without its invisible characters, every kind
    of space a plain one and none at its ends (UnicodeForms::withoutInvisibles). */
juce::String newName (const juce::String& typed);

/** The file name a save gives a preset: its name without the white space at its end, kept
    apart from every other name (SafeFiles::fileNameSegmentFor), and ".fx". "~Drift" is
    "~Drift.fx" and ".Drift" "#2EDrift.fx", never "Drift.fx". Empty for an empty name. */
juce::String fileNameFor (const juce::String& presetName);

/** The name a file's name stands for: its name without the extension, decoded
    (SafeFiles::nameOfFileNameSegment). A name cut for its length is read from the file. */
juce::String presetNameOf (const juce::File& file);

/** The name the file stores for its preset ("name", else "preset_name"; empty when it stores
    neither), read from its root element alone (the head of the file, not its state). Fails
    for a file that is missing, not a plain file or not a preset. */
juce::Result readStoredName (const juce::File& file, juce::String& name);

/** The same for a preset file's content already read. */
juce::Result readStoredName (const juce::MemoryBlock& content, juce::String& name);

/** A preset file's name as the product knows it. */
struct Naming
{
    juce::String listed;     // the name it stores, else the one its file name stands for
    juce::String canonical;  // canonicalName (listed)
    juce::String key;        // nameKey (listed)
    bool reads = false;      // its root element reads as a preset's
};

/** The file's Naming, read once and remembered while the file keeps its size, time and
    identity: folders of thousands of presets are listed and searched without reading them
    again. Any thread. */
Naming namingOf (const juce::File& file);

/** The name the preset list shows for a preset file (namingOf (file).listed). */
juce::String listedNameOf (const juce::File& file);

/** Calls `visit` for every preset file (".fx", not hidden: a hidden file is a writer's
    temporary one) anywhere below the folder, with its Naming and modification time; stops
    when `visit` returns false or the thread is asked to exit. */
void forEachPresetFile (const juce::File& folder,
                        const std::function<bool (const juce::File&, const Naming&, juce::Time)>& visit);

/** Sorts names as the preset list shows them: case ignored (in natural order, numbers by
    value, when asked), names that differ only in case in one fixed order. */
void sortNames (juce::StringArray& names, bool natural = false);

/** The position of the name in a list of preset names, found as findPreset finds a file: the
    name itself, else the same text in another form, else the one name that differs from it
    only in letter case; -1 when there is none. */
int indexOfName (const juce::StringArray& names, const juce::String& presetName);

/** root/<processor> when the processor's name leaves a legal folder name, else invalid. */
juce::File processorFolder (const juce::File& root, const juce::String& processorName);

/** A pack's folder inside a processor's folder, named like preset files (so "~Core" is not
    "Core"); invalid for a pack name that leaves nothing legal. */
juce::File packFolder (const juce::File& processorFolder, const juce::String& packName);

/** The pack name a pack folder stands for. */
juce::String packNameOf (const juce::File& packFolder);

/** The pack of the user's own presets inside a processor's folder. */
inline const char* const userPackName = "User";

/** The file a load of the named preset opens, from the processors' folders (the first folder
    before the next): a file holding exactly that name; else one whose name is the same text
    in another form (accents encoded otherwise, white space at its end); else, when just one
    name of the presets there differs from it only in letter case, that preset's file. Never
    a file of any other name. Among several files of the chosen name, the first folder's
    wins, in it the user's own pack, then the newest file (then the first path in order).
    Invalid when there is none. */
juce::File findPreset (const juce::Array<juce::File>& processorFolders, const juce::String& presetName);

/** Where a save of the named preset into `packFolder` writes, or why it may not: a name that
    means a preset of another name (nameKey) is refused while no preset has exactly this name.
    The preset's own file in that pack is written over, whatever its file name; otherwise the
    file is fileNameFor (presetName) in the pack, or, when that file holds another preset or
    anything else, the first free numbered name beside it ("Drift (2).fx"): nothing in the way
    is replaced. The folders are those the product lists presets from. */
juce::Result placeForSave (const juce::Array<juce::File>& processorFolders, const juce::File& packFolder,
                           const juce::String& presetName, juce::File& target);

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
