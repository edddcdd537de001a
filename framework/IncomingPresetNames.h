#pragma once

#include "framework/ArchivePath.h"
#include "framework/ArchivePlacer.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

/** Places the preset files an archive brings so that every preset stays in reach.

    A preset is known by its name (PresetFiles), and names that look alike mean one preset
    (PresetFiles::nameKey). A preset file from an archive whose name means a preset already
    stored, the user's own or one placed earlier from the same archive, would share that
    preset's name: the list would show one of them and a load would open whichever file wins,
    so the user's preset could be hidden by one that came later. Such a file is placed under a
    name of its own instead, the first free "Drift (2)", "Drift (3)"... after the name it
    stores (as it looks, PresetFiles::canonicalName): the name in the file is rewritten to it
    (the staged copy, never a file already there), and the file takes that name too. A file
    that stores no name is listed by its file name, so only its file name changes. A file with
    exactly the bytes of a stored preset of its name is that preset, as installed before, and is
    placed where that one is (FilePlacer keeps it once). One whose name is taken but that does
    not read as a preset cannot be renamed, and is refused with the reason.

    Everything else an archive holds, and preset files outside a processor's folder, are placed
    as they are. One object serves one placing job on one thread: the names stored below a
    processor's folders are read once, and each file it places is added to them. */
class IncomingPresetNames
{
public:
    /** Presets are the ".fx" files below `presetsFolder` (the first part of an entry's path,
        "Presets") in a processor's folder (its second part); their names are kept apart from
        those below that processor's folder in the target and in `otherPresetFolders` (the
        other folders the product lists presets from, each holding processors' folders).
        Without a presets folder, every file is placed as it is. */
    IncomingPresetNames (ArchivePlacer& placer, juce::String presetsFolder, juce::Array<juce::File> otherPresetFolders);

    /** Places the staged file of the entry at `path`, as ArchivePlacer::place would at `spot`,
        a preset under a name of its own when its name is taken. `renamed` then tells the user
        what became of it (a sentence); it is empty otherwise. Fails as the placer does (see
        lastError()), or for a preset whose name is taken and which cannot be renamed (then
        lastError() is 0: the archive's fault). */
    juce::Result place (const OpenFolder& staging, const juce::String& stagedName, const ArchivePath& path,
                        const ArchivePlacer::Spot& spot, juce::String& placedName, juce::String& renamed);

    /** Why the last place() failed (an errno value; ECANCELED when the thread was asked to
        exit; 0 for a preset that cannot be renamed). */
    int lastError() const noexcept { return error; }

    /** What the user is told of an archive's renamed presets: one notice naming the first few. */
    static juce::String noticeFor (const juce::String& archiveName, const juce::StringArray& renamed);

private:
    /** A preset stored below a processor's folders: its file, and the name the list shows. */
    struct Stored
    {
        juce::File file;
        juce::String listed;
    };
    /** The presets stored below one processor's folders, by name key. */
    using Names = std::map<juce::String, std::vector<Stored>>;

    /** The staged preset, and what its name would be. */
    struct Incoming
    {
        juce::MemoryBlock bytes;
        juce::String listed;
        bool storesName = false;
        bool comparable = true;                 // read whole: not larger than any preset
        std::unique_ptr<juce::XmlElement> root; // parsed when it stores its name, to rename it
    };

    /** A name of its own for an incoming preset, and the bytes it is placed with. */
    struct Choice
    {
        int number = 0;
        juce::String name, key, fileName;
        juce::MemoryBlock bytes;
        juce::File same;      // the stored file that already holds these bytes, if any
        std::string content;  // the incoming name and a digest of its bytes
    };

    /** The processor's folder in the target that the spot lies below, invalid for a file that
        is no preset (another type, or outside a processor's folder). */
    juce::File processorFolderOf (const ArchivePath& path, const ArchivePlacer::Spot& spot) const;
    /** The names below the processor's folders, read on first use; null when the thread was
        asked to exit meanwhile. */
    Names* namesFor (const juce::File& processorFolder, const juce::String& processorName);
    /** The stored file of that key holding exactly these bytes, if any (invalid otherwise). */
    juce::File sameBytes (const Names& names, const juce::String& key, const juce::MemoryBlock& bytes);
    /** The incoming preset's numbered name and the bytes it takes with it; false when it
        stores a name but does not read as a preset. */
    static bool numbered (const Incoming& incoming, const ArchivePlacer::Spot& spot, int number, Choice& choice);
    juce::Result placeAs (const OpenFolder& staging, const juce::String& stagedName, const ArchivePlacer::Spot& spot,
                          juce::String& placedName);
    /** Reads the staged file and the name it would be listed by; 0, or why not (an errno value). */
    static int readIncoming (const OpenFolder& staging, const juce::String& stagedName, const ArchivePlacer::Spot& spot,
                             Incoming& incoming);
    /** The first numbered name after the incoming one that no stored preset has (or that the
        same bytes have, installed before). Fails when none is left or the file cannot be renamed. */
    juce::Result chooseName (const Names& names, const Incoming& incoming, const ArchivePlacer::Spot& spot,
                             const juce::File& folder, const juce::String& holder, Choice& choice);
    /** The spot with this file name, or the name of `same` when it lies in the spot's folder. */
    static ArchivePlacer::Spot placedBeside (const ArchivePlacer::Spot& spot, const juce::File& folder,
                                             const juce::String& fileName, const juce::File& same);
    /** Reads a staged file of at most a preset's size; 0, or why not (an errno value,
        ECANCELED when the thread was asked to exit). */
    static int readStaged (const OpenFolder& staging, const juce::String& name, juce::MemoryBlock& bytes);
    juce::Result writeStaged (const OpenFolder& staging, const juce::String& name, const juce::MemoryBlock& bytes);
    juce::Result failure (int errorNumber, const juce::String& why);

    ArchivePlacer& placer;
    const juce::String presetsFolder;
    const juce::Array<juce::File> otherFolders;
    std::map<juce::String, Names> namesByFolder;
    std::map<juce::String, int> nextNumbers;  // by incoming name: the first number not known to be taken
    std::map<std::string, std::pair<int, juce::File>> placedBefore;  // Choice::content -> its number and file
    int error = 0;
};
