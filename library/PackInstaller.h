#pragma once

#include "framework/ArchiveUnpacker.h"

#include <juce_core/juce_core.h>

/** Installs a downloaded pack archive into a data root through a staging folder.

    The whole archive is checked before anything is extracted, by ArchiveUnpacker's rules
    (names repaired from their raw bytes, then judged as text): one entry with an absolute
    path, "..", a symbolic link or a path through one, a name outside the content folders
    ("Presets", "Samples", "SampleBanks") or a file type a pack does not carry refuses the
    archive, and so does anything that would replace the settings, the library or the crash
    report. A checked
    archive is extracted into a fresh staging folder inside the root and its files are then
    moved into place one by one, never over a file already there: a different file of that
    name is kept and the pack's goes beside it as "name (2).ext"; the same bytes are not
    copied twice. Archives beyond ArchiveUnpacker's size limits are refused whole. The work
    takes as long as the archive is large: run it on a worker thread. */
class PackInstaller
{
public:
    explicit PackInstaller (juce::File dataRoot);

    /** The refused entries of the archive ("name - reason"), or why it cannot be read. */
    juce::Result check (const juce::File& archive) const;

    /** Checks, stages and installs the archive; fails with the reason, writing nothing
        outside the staging folder when the check fails. The archive itself is left alone. */
    juce::Result install (const juce::File& archive) const;

    /** Where archives are extracted before they are installed: each install in a folder of
        its own, named after its process. */
    juce::File stagingRoot() const { return root.getChildFile (".staging"); }

    /** Removes what installs left in the staging folder when their process ended half-way (a
        crash, a host killed); the folders of installs still running are left alone. Takes as
        long as the leftovers are large: on a worker thread. */
    void tidyStaging() const;

private:
    /** The unpacker with a pack's rules: content folders and file types only. */
    static ArchiveUnpacker rulesFor (const juce::File& folder, juce::Array<juce::File> protectedPlaces);
    juce::Result moveIntoPlace (const juce::File& staging) const;

    juce::File root;
};
