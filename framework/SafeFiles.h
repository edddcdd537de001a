#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "framework/TreeReader.h"

#include <optional>

/*  File helpers for the data folders: names taken from stored data are reduced to a single
    legal name, files are replaced through a temporary file and a rename (a crash leaves the
    old file or the new one, never half of one), and binary value-tree files are read by
    framework/TreeReader, so a corrupt file gives an error instead of a crash. */
namespace SafeFiles
{
/** File names are cut to this many UTF-8 bytes, well inside the file system's 255, so that
    an extension, a temporary file's decoration or a " (2)" still fits. */
constexpr int maxNameBytes = 200;

/** Reduces text to one legal file-name segment: no separators, no "." or ".." and no
    leading dots or surrounding spaces, at most maxNameBytes long (cut on a character
    boundary). Empty when nothing usable is left. */
juce::String legalFileNameSegment (const juce::String& name);

/** The name cut to at most maxBytes UTF-8 bytes on a character boundary; a short extension
    (".fx", ".wav") is kept and the part before it cut instead. */
juce::String cutToByteLength (const juce::String& name, int maxBytes = maxNameBytes);

/** The one file-name segment a name is kept under, such that two different names never share
    one (names that differ only in case give segments that differ only in case). Every name
    legalFileNameSegment leaves as it is stands as itself, so files named before keep their
    names; of any other name only what cannot stand in a file name changes: "/" and "\\" are
    written "#2F" and "#5C", a leading "." "#2E", and a "#" that would read as such a code
    "#23". A "~" is an ordinary character (place the segment with childOf, never with
    juce::File's path functions). A name whose segment would pass maxNameBytes is cut on a
    character boundary and ends in "#" and a digest of the whole name: such a segment is longer
    than any that stands, so it is never taken for one. Empty for an empty name. */
juce::String fileNameSegmentFor (const juce::String& name);

/** The name a segment stands for: fileNameSegmentFor undone. For a cut segment
    (isCutFileNameSegment) only the start of the name is known; the file itself must tell the rest. */
juce::String nameOfFileNameSegment (const juce::String& segment);

/** True for a segment fileNameSegmentFor cut for its length. */
bool isCutFileNameSegment (const juce::String& segment);

/** The entry named `segment` in the folder, joined to the folder's own path: never resolved by
    juce::File, which takes a leading "~" for a home folder. Invalid for an empty segment, ".",
    ".." or one that holds a separator. */
juce::File childOf (const juce::File& folder, const juce::String& segment);

/** The system's words for an error number ("Permission denied", "No space left on device"):
    what every message of a failed file operation ends with, in brackets. */
juce::String describeError (int errorNumber);

/** Moves a file to the target without ever replacing anything there: when the target's name
    is taken, the file gets the first free name "name (2).ext", "name (3).ext"... beside it.
    Returns where the file went, or an invalid File when it could not be moved. One file: a
    job that places many keeps one FilePlacer, which learns each name's copies once. */
juce::File moveWithoutReplacing (const juce::File& source, const juce::File& target);

/** moveWithoutReplacing, except that when the target or one of the copies beside it
    ("name (2).ext"...) already holds the same bytes, that file is kept and the source removed:
    installing the same file twice leaves one copy, not two. Returns where the content is. */
juce::File placeWithoutReplacing (const juce::File& source, const juce::File& target);

/** True when `file`, every symbolic link on its way resolved, lies inside `folder` (resolved
    too). A file that does not exist yet is judged by its nearest existing parent. */
bool resolvesInside (const juce::File& folder, const juce::File& file);

/** The file with every symbolic link on its way resolved; a tail that does not exist yet is
    kept as it is written. An invalid File when not even the root resolves. */
juce::File resolved (const juce::File& file);

/** What tells one version of a file from the next: its size, its modification time to the
    nanosecond and its identity (inode). JUCE gives the time in whole seconds on Linux, so a
    file replaced within the same second by one of the same size would pass for the old one. */
struct Stamp
{
    juce::int64 size = -1, modifiedNs = 0;
    juce::uint64 inode = 0;
    bool operator== (const Stamp& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
    }
    bool operator!= (const Stamp& other) const { return ! operator== (other); }
};

/** The file's stamp; a default Stamp when it does not exist. */
Stamp stampOf (const juce::File& file);

enum class Access { normal, ownerOnly };

/** Writes the bytes to a temporary file beside the target, flushes it and renames it over
    the target. With Access::ownerOnly the file is never readable by anyone else. */
juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                                  Access access = Access::normal);

enum class WhenAskedToExit { finish, stop };

/** What a read came to: done (ok), failed (the file is unreadable, or refused, and why), or
    stopped: its thread was asked to exit before the read ended. A stopped read is a job the
    program itself cut short and says nothing about the file: it is not done, and nothing may
    be set aside, refused or written over because of it. For those who only use what was
    read, it counts as failed() like any read that gave nothing. */
class ReadResult
{
public:
    explicit ReadResult (const juce::Result& outcome) : result (outcome) {}

    static ReadResult stoppedReading (const juce::File& file);

    bool wasOk() const noexcept { return result.wasOk(); }
    bool failed() const noexcept { return result.failed(); }
    bool wasStopped() const noexcept { return stopped; }
    const juce::String& getErrorMessage() const noexcept { return result.getErrorMessage(); }

    /** As a plain result, for those who need only whether it gave something, and why not. */
    operator const juce::Result&() const noexcept { return result; }

private:
    ReadResult (const juce::Result& outcome, bool wasStoppedReading) : result (outcome), stopped (wasStoppedReading) {}

    juce::Result result;
    bool stopped = false;
};

/** The same for the rest of a stream, copied in chunks (large archive entries). A stream
    that holds more than maxBytes (when not negative) fails, leaving the target as it was; so
    does a copy whose thread is asked to exit, with WhenAskedToExit::stop. */
juce::Result writeStreamAtomically (const juce::File& target, juce::InputStream& source,
                                    Access access = Access::normal, juce::int64 maxBytes = -1,
                                    WhenAskedToExit whenAskedToExit = WhenAskedToExit::finish);

/** Opens a file for reading without ever blocking and judges it on the open descriptor, so
    that nothing put in its place between a look and the open can hold the reader: a FIFO, a
    device, a socket or a folder is refused, as is a file larger than maxBytes (when not
    negative). The stream reads at most the size the file had when it was opened, however it
    grows meanwhile. Null when refused or unreadable (`whyNot`, when given, then says why). */
std::unique_ptr<juce::InputStream> openPlainFile (const juce::File& file, juce::int64 maxBytes = -1,
                                                  juce::String* whyNot = nullptr);

/** The whole of a plain file (openPlainFile) of at most maxBytes, or a failure saying why it
    was not read. With WhenAskedToExit::stop, a thread asked to exit stops reading: the result
    is then stopped (ReadResult::wasStopped), never a failure of the file. */
ReadResult readPlainFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content,
                          WhenAskedToExit whenAskedToExit = WhenAskedToExit::stop);

/** True when the name leads to a plain file (not a FIFO, device, socket or folder), judged
    without opening it: for choosing what to read. The reading itself still goes through
    openPlainFile, which judges what it opened. */
bool isPlainFile (const juce::File& file);

/** True when both are plain files with the same bytes; compared through openPlainFile, and
    given up (false) when the thread is asked to exit. */
bool haveSameContent (const juce::File& first, const juce::File& second);

/** Reads a binary value-tree file within the limits of its kind of file. A missing or empty
    file gives ok and an invalid tree; an unreadable, corrupt or oversized one (beyond the
    limits: a file larger than their bytes is not even loaded; anything but a plain file, such
    as a FIFO, is not opened) gives a failure saying why and an invalid tree.
    With WhenAskedToExit::stop a thread asked to exit stops reading and building the tree
    within a few milliseconds, whatever the file's size: the result is stopped, with an
    invalid tree. WhenAskedToExit::finish reads on: for small files whose read is short. */
ReadResult readValueTreeFile (const juce::File& file, juce::ValueTree& result, const TreeReader::Limits& limits,
                              WhenAskedToExit whenAskedToExit = WhenAskedToExit::stop);

/** The tree as a binary value-tree stream, unless readValueTreeFile with the same limits
    would refuse it: then nothing, with the reader's reason in `error`. */
std::optional<juce::MemoryBlock> serialiseWithin (const juce::ValueTree& tree, const TreeReader::Limits& limits,
                                                  juce::String& error);

/** Writes the tree as a binary value-tree file, unless readValueTreeFile with the same limits
    would refuse what it wrote: then it fails and the file stays as it was. */
juce::Result writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree,
                                 const TreeReader::Limits& limits, Access access = Access::normal);

/** What one record taken from outside (a web answer) may bring into a stored tree: far
    inside TreeReader::Limits, so that a file of thousands of such records stays readable. */
struct RecordLimits
{
    int maxProperties = 256;
    int maxNameLength = 128;
    int maxTextLength = 16384;
    int maxChildren = 64;
    int maxDepth = 4;
};

/** Merges `source` into `target` within the limits: every property the target has is
    updated, new ones are added while the target has room (names too long are left out),
    texts are cut, and each child of the source replaces the target's child of its type,
    trimmed the same way, while there is room. Returns how many fields were left out. */
int mergeWithinLimits (juce::ValueTree target, const juce::ValueTree& source, const RecordLimits& limits = {});
} // namespace SafeFiles
