#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** Moves files into place without ever replacing anything, and remembers what it found.

    When a target's name is taken, the file goes beside it as "name (2).ext", "name (3).ext"...
    (the first free number after the run of copies already there). Placing asks the disk about
    a name's copies once: the run is walked the first time a name is placed, and from then on
    the next free number and the copies' contents are known, so the thousandth file of one name
    costs what the first did. Contents are told apart by size, then by a digest read only when
    two files of one name have the same size (each file read for it at most once); only files
    of the same digest are compared byte for byte.

    Names are joined to their folder's own path, never handed to juce::File to resolve (which
    reads a leading "~" as a home folder). A numbered name that would pass the file system's
    limit is made from a shorter stem. One placer serves one job on one thread (an archive,
    a pack); a name someone else takes meanwhile is never replaced either: the move fails on
    it and the next number is tried. */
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

    /** Questions asked of the file system so far (a name looked up, a move tried, a file read
        for its digest or compared): what placing has cost, whatever the disk's speed. */
    juce::int64 fileSystemCalls() const noexcept { return calls; }

    /** The n-th name of a target (1 is the target itself, then "name (2).ext"...), within the
        file system's limit of 255 bytes for one name. */
    static juce::File numbered (const juce::File& target, int number);

private:
    /** The copies of one name that have one size. */
    struct SameSize
    {
        std::vector<juce::File> unread;  // no digest asked for yet
        std::multimap<std::string, juce::File> byDigest;
    };

    struct Name
    {
        int nextNumber = 1;  // every number below it is known to be taken
        bool walked = false;
        std::map<juce::int64, SameSize> copies;
    };

    Name& nameOf (const juce::File& target);
    void walkCopies (Name& name, const juce::File& target);
    std::string digestOf (const juce::File& file);
    juce::File sameContent (Name& name, const juce::File& source, juce::int64 size, std::string& digest);
    juce::File moveToFreeName (Name& name, const juce::File& source, const juce::File& target);
    bool preconditionsHold (const juce::File& source, const juce::File& target);

    std::map<juce::String, Name> names;
    juce::int64 calls = 0;
};
