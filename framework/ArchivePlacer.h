#pragma once

#include "framework/FilePlacer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <sys/types.h>
#include <vector>

/** Puts staged archive entries in place below the folders an unpacker writes into, and takes
    them back when the job cannot be finished.

    Each root (the target, or a content folder the user may have moved to another disk through
    a link) is opened once, following the links on its way. Below a root every folder is opened
    from the one above it, never through a link (OpenFolder::child), and each file is placed
    relative to the folder so opened (FilePlacer: nothing replaced, the same bytes not placed
    twice). A folder swapped for a link while an archive is placed therefore stops that entry
    instead of leading out of the data folder. */
class ArchivePlacer
{
public:
    /** Where an entry goes: `folders` below `root`, and `name` in the last of them (empty for
        a folder entry). */
    struct Spot
    {
        juce::File root;
        juce::StringArray folders;
        juce::String name;
    };

    /** Makes the spot's folders (a folder entry). */
    juce::Result makeFolders (const Spot& spot);

    /** Makes the spot's folders and moves the staged file there. `placedName` is the name its
        content has there: the spot's name, a numbered copy beside it when that is taken by
        other content, or the file already there that holds the same bytes. */
    juce::Result place (const OpenFolder& staging, const juce::String& stagedName, const Spot& spot,
                        juce::String& placedName);

    /** Hears a line for every file and folder this placer makes, to be kept with the job:
        given to takeBackAlso() in a later run, they let it take back what this one made. */
    using Journal = std::function<void (const juce::String& line)>;
    void journalTo (Journal journal) { journalLine = std::move (journal); }

    /** What an earlier run of the same job made (its journal lines): taken back with the rest. */
    void takeBackAlso (const juce::StringArray& journalLines);

    /** What a take-back did with each file and folder the placer made, counted as it went. */
    struct TakenBack
    {
        bool stopped = false;          // the thread was asked to exit: the rest is still to do
        int files = 0;                 // files it had placed (this run and the earlier ones told)
        int folders = 0;               // folders it had made
        int filesTakenBack = 0;        // of those files, removed now or gone already
        int foldersTakenBack = 0;      // of those folders, removed now or gone already
        juce::StringArray remaining;   // files it made that could not be removed (their paths)
        int firstError = 0;            // why the first of them could not (an errno value)
        juce::StringArray foldersLeft; // folders it made that could not be removed (their paths)
        int firstFolderError = 0;      // why the first of them could not (an errno value)
        int filesMovedAway = 0;        // files no longer where it placed them: a folder on their way was moved or replaced
        int foldersMovedAway = 0;      // the same for folders
        juce::StringArray movedFolders; // where each folder that was moved or replaced was

        /** Nothing it placed is left: all was removed, or was gone already. */
        bool nothingRemains() const noexcept
        {
            return filesTakenBack == files && foldersTakenBack == folders;
        }
    };

    /** Removes every file this placer added and every folder it made (when empty again),
        newest first, reached again from the roots without following a link. What is no longer
        the file or folder it made is left alone, and counted as moved away with the folder on
        its way that was moved or replaced. Stops when the thread is asked to exit: what is not
        taken back yet stays to be taken back by the next call. */
    TakenBack takeBack();

    /** Why the last step failed (an errno value; ECANCELED when the thread was asked to exit
        before the file was placed). */
    int lastError() const noexcept { return error; }

private:
    /** A file or folder this placer made, and the identity it had. */
    struct Made
    {
        juce::File root;
        juce::StringArray folders;  // the folders on its way below the root
        juce::String name;
        bool isFolder = false;
        dev_t device = 0;
        ino_t inode = 0;
    };

    const OpenFolder& rootFolder (const juce::File& root);
    /** The folder reached through the first `count` of `folders` below the root, made when
        missing and `create` is set; closed (lastError() set) when it cannot be reached, and
        then `reached` (when given) says how many of the folders could be opened. */
    OpenFolder reach (const juce::File& root, const juce::StringArray& folders, int count, bool create,
                      int* reached = nullptr);
    /** Takes back one record; counts what became of it. */
    void takeBack (const Made& record, TakenBack& result);
    void remember (const juce::File& root, const juce::StringArray& folders, int count, const OpenFolder& in,
                   const juce::String& name, bool isFolder);
    juce::Result failure (const Spot& spot, int errorNumber);

    static juce::String lineFor (const Made& record);
    static bool fromLine (const juce::String& line, Made& record);

    std::map<juce::String, OpenFolder> roots;
    std::vector<Made> made;
    Journal journalLine;
    FilePlacer placer;
    int error = 0;
};
