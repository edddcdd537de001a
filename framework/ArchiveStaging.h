#pragma once

#include "framework/FilePlacer.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Where an unpacker writes an archive's entries before any of them is placed: a folder of its
    own in "<target>/.staging", named after its process ("pack-<process id>-..."), so that what
    a process that ended half-way (a crash, a killed host) left there can be told from the work
    of one that still runs. Each entry is written whole and checked against the length and the
    CRC the archive declares for it, so that a damaged archive is found before anything of it
    is placed. The folder, and whatever of it was not placed, goes with the object. */
class ArchiveStaging
{
public:
    explicit ArchiveStaging (const juce::File& target);
    ~ArchiveStaging();

    ArchiveStaging (const ArchiveStaging&) = delete;
    ArchiveStaging& operator= (const ArchiveStaging&) = delete;

    /** Makes the folder; fails with the reason (lastError() holds the errno). */
    juce::Result create();

    enum class Outcome
    {
        written,
        damaged,  // the content is not what the archive declares (`why` says how)
        stopped,  // the thread was asked to exit: nothing is kept of the entry
        failed    // it could not be written (lastError() holds the errno, `why` the reason)
    };

    /** Writes the rest of the stream as the staged file of entry `index`, in pieces of 64 KB,
        and checks that it holds exactly `declaredSize` bytes with the CRC-32 `declaredCrc`.
        Only a written entry stays; anything else is removed again. */
    Outcome write (int index, juce::InputStream& content, juce::int64 declaredSize, juce::uint32 declaredCrc,
                   juce::String& why);

    /** The folder, open, once create() succeeded. */
    const OpenFolder& folder() const noexcept { return staging; }
    /** The name of an entry's staged file in folder(). */
    static juce::String nameOf (int index);
    int lastError() const noexcept { return error; }

    /** "<target>/.staging": where every staging folder of a target lies. */
    static juce::File rootIn (const juce::File& target);
    /** True when a folder in rootIn() belongs to a process that still runs. */
    static bool isInUse (const juce::File& stagingFolder);

private:
    juce::File root;
    OpenFolder rootFolder, staging;
    juce::String folderName;
    std::vector<juce::String> staged;
    int error = 0;
};
