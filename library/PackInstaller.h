#pragma once

#include "framework/ArchiveStaging.h"
#include "framework/ArchiveUnpacker.h"

#include <juce_core/juce_core.h>

/** Installs a downloaded pack archive into a data root whole, or not at all.

    The whole archive is checked before anything is extracted, by ArchiveUnpacker's rules
    (names repaired from their raw bytes, then judged as text): one entry with an absolute
    path, "..", a symbolic link or a path through one, a name outside the content folders
    ("Presets", "Samples", "SampleBanks") or a file type a pack does not carry refuses the
    archive, and so does anything that would replace the settings, the library or the crash
    report, and an archive beyond ArchiveUnpacker's limits. A checked archive is extracted into
    a staging folder inside the root, every entry checked against its declared length and CRC
    (one damaged entry refuses the archive), and only then are its files moved into place, one
    by one through folders opened without following links, never over a file already there: a
    different file of that name is kept and the pack's goes beside it as "name (2).ext"; the
    same bytes are not copied twice. When one cannot be placed, those placed before it are
    taken back. The work takes as long as the archive is large: run it on a worker thread.

    An install that is not done through no fault of the archive (its thread was asked to exit,
    the disk was full, or another run of the program is installing it) undoes nothing: the
    archive waits in waitingFolder() and its job in the staging folder, and the next install of
    it, at the next start, goes on where this one stopped. An archive leaves waitingFolder()
    only once it is installed whole or refused for a fault of its own. */
class PackInstaller
{
public:
    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        bool stopped = false;       // the program stopped it (it is closing)
        bool busy = false;          // another run of the program is installing it
        bool keptForLater = false;  // not done (stopped, busy, or the disk was full): the archive waits in waitingFolder()
        juce::StringArray renamed;  // its presets installed under names of their own, and why (IncomingPresetNames)

        bool wasOk() const noexcept { return result.wasOk(); }
        bool failed() const noexcept { return result.failed(); }
        juce::String getErrorMessage() const { return result.getErrorMessage(); }
    };

    explicit PackInstaller (juce::File dataRoot);

    /** Why the archive would be refused (its refused entries, "name - reason", or why it
        cannot be read), or ok. The content is not read: a damaged entry is found by install(). */
    juce::Result check (const juce::File& archive) const;

    /** Checks, stages and installs the archive; fails with the reason, writing nothing
        outside the staging folder when the archive is refused. The archive itself is left
        where it is, unless the install is not done (see Outcome); one taken from
        waitingFolder() is removed once it is installed or refused, never otherwise. */
    Outcome install (const juce::File& archive) const;

    /** Called on the installing thread after each entry is staged and after each is placed. */
    PackInstaller& whenEachEntry (ArchiveUnpacker::Progress watcher);

    /** Where archives are extracted before they are installed: each install in a folder of
        its own, named after its process. */
    juce::File stagingRoot() const { return ArchiveStaging::rootIn (root); }

    /** Where archives whose install was not done wait for the next start. */
    juce::File waitingFolder() const { return stagingRoot().getChildFile ("waiting"); }

    /** The archives in waitingFolder(), oldest first. */
    juce::Array<juce::File> waitingArchives() const;

    /** Moves an archive whose install was not done (or not started) into waitingFolder();
        returns where it is now. */
    juce::File keepForLater (const juce::File& archive) const;

    /** Removes what installs and unpacks left in the staging folder that no one will take up:
        jobs whose archive is gone, and what earlier versions left. Jobs of archives still
        waiting (here, or in the data folder for the start-up unpacker), jobs at work and the
        waiting archives are left alone. Takes as long as the leftovers are large, and stops
        when its thread is asked to exit (false): on a worker thread. */
    bool tidyStaging() const;

private:
    /** The unpacker with a pack's rules: content folders and file types only, the settings,
        the library and the crash report protected, and a preset whose name means one already
        stored (in this root or the shared one) installed under a name of its own. */
    ArchiveUnpacker rules() const;

    juce::File root;
    ArchiveUnpacker::Progress progress;
};
