#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** Writes all the bytes to a file descriptor, through interrupted and partial writes; false
    (errno set) when they are refused, as on a full disk. */
bool writeAllTo (int descriptor, const char* data, size_t numBytes);

/** A folder held open: what is done relative to it happens in that folder, wherever its path
    leads meanwhile (a folder renamed, or swapped for a symbolic link, after it was opened).
    Closed with the object. */
class OpenFolder
{
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder (OpenFolder&& other) noexcept;
    OpenFolder& operator= (OpenFolder&& other) noexcept;
    OpenFolder (const OpenFolder&) = delete;
    OpenFolder& operator= (const OpenFolder&) = delete;

    /** Opens a folder by its path. Links on the way are followed: this is a folder the caller
        chose, wherever the user put it. */
    static OpenFolder open (const juce::File& folder);

    /** Opens the sub-folder `name` (one name, no separators) of this folder, never through a
        link: a link, or anything but a folder, in its place fails (error() is ELOOP or
        ENOTDIR). With `create` a missing one is made first, and `made` tells whether it was. */
    OpenFolder child (const juce::String& name, bool create, bool* made = nullptr) const;

    /** The same folder, open a second time. */
    OpenFolder duplicate() const;

    bool isOpen() const noexcept { return descriptor >= 0; }
    int fd() const noexcept { return descriptor; }
    /** The path it was opened by, for messages; its names are joined as they are, so a "~"
        stays a character. */
    const juce::File& path() const noexcept { return where; }
    /** Tells this folder from every other while it exists (its device and inode). */
    const juce::String& identity() const noexcept { return id; }
    /** Why it could not be opened (an errno value), 0 when it is open. */
    int error() const noexcept { return openError; }

private:
    static OpenFolder fromDescriptor (int descriptor, juce::File path, int error);

    int descriptor = -1;
    juce::File where;
    juce::String id;
    int openError = 0;
};

/** Moves files into place without ever replacing anything, and remembers what it found.

    When a target's name is taken, the file goes beside it as "name (2).ext", "name (3).ext"...
    (the first free number after the run of copies already there). Placing asks the disk about
    a name's copies once: the run is walked the first time a name is placed, and from then on
    the next free number and the copies' contents are known, so the thousandth file of one name
    costs what the first did. Contents are told apart by size, then by a digest read only when
    two files of one name have the same size (each file read for it at most once); only files
    of the same digest are compared byte for byte.

    Everything happens relative to open folders (OpenFolder): a name is one entry of its
    folder, never a path handed to juce::File to resolve (which reads a leading "~" as a home
    folder), and no copy is read through a symbolic link. A numbered name that would pass the
    file system's limit is made from a shorter stem. One placer serves one job on one thread
    (an archive, a pack); a name someone else takes meanwhile is never replaced either: the
    move fails on it and the next number is tried. */
class FilePlacer
{
public:
    /** Moves `source` to `target`, or beside it when the name is taken. Returns where it went,
        or an invalid File when it could not be moved. */
    juce::File move (const juce::File& source, const juce::File& target);

    /** move(), except that when the target or one of its numbered copies already holds the
        same bytes, that file is kept and the source removed: the same file placed twice is
        there once. Returns where the content is. */
    juce::File place (const juce::File& source, const juce::File& target);

    /** place() between open folders: the file `sourceName` of `from` goes to `name` in `to`, or
        beside it. Returns the name the content has in `to` (empty when it could not be placed:
        see lastError()); `madeNew` tells whether a file was added there or one already there
        held the same bytes. */
    juce::String place (const OpenFolder& from, const juce::String& sourceName, const OpenFolder& to,
                        const juce::String& name, bool* madeNew = nullptr);

    /** Why the last move or place failed (an errno value; ECANCELED when the thread was asked
        to exit: a comparison or a copy it cut short places nothing). */
    int lastError() const noexcept { return error; }

    /** Questions asked of the file system so far (a name looked up, a move tried, a file read
        for its digest or compared): what placing has cost, whatever the disk's speed. */
    juce::int64 fileSystemCalls() const noexcept { return calls; }

    /** The n-th name of a target (1 is the target itself, then "name (2).ext"...), within the
        file system's limit of 255 bytes for one name. */
    static juce::File numbered (const juce::File& target, int number);

    /** The same for one name within its folder. */
    static juce::String numberedName (const juce::String& name, int number);

private:
    /** The copies of one name that have one size, by their names in the folder. */
    struct SameSize
    {
        std::vector<juce::String> unread;  // no digest asked for yet
        std::multimap<std::string, juce::String> byDigest;
    };

    struct Name
    {
        int nextNumber = 1;  // every number below it is known to be taken
        bool walked = false;
        std::map<juce::int64, SameSize> copies;
    };

    enum class Copies { ignored, compared };

    juce::String moveOrPlace (const OpenFolder& from, const juce::String& sourceName, const OpenFolder& to,
                              const juce::String& name, Copies copies, bool* madeNew);
    juce::File moveOrPlace (const juce::File& source, const juce::File& target, Copies copies);
    Name& nameOf (const OpenFolder& folder, const juce::String& name);
    void walkCopies (Name& name, const OpenFolder& folder, const juce::String& target);
    std::string digestOf (const OpenFolder& folder, const juce::String& file);
    juce::String sameContent (Name& name, const OpenFolder& from, const juce::String& source, const OpenFolder& to,
                              juce::int64 size, std::string& digest);
    juce::String moveToFreeName (Name& name, const OpenFolder& from, const juce::String& source, const OpenFolder& to,
                                 const juce::String& target);
    bool copyTo (const OpenFolder& from, const juce::String& source, const OpenFolder& to, const juce::String& target);
    juce::int64 plainFileSize (const OpenFolder& folder, const juce::String& file);
    juce::String failed (int errorNumber);

    std::map<juce::String, Name> names;
    juce::int64 calls = 0;
    int error = 0;
};
