#pragma once

#include <juce_core/juce_core.h>

#include "framework/ArchiveEntries.h"
#include "framework/ArchivePath.h"
#include "framework/ArchivePlacer.h"

#include <functional>
#include <map>
#include <vector>

class ArchiveStaging;

/** Unpacks a zip archive into one target folder and nowhere else. Entry names are repaired
    from their raw bytes and judged from their own text (ArchivePath): entries that would
    leave the folder (absolute paths, "..", paths through symbolic links below the target and
    its allowed sub-folders, which may themselves be links the user made), entries that
    are symbolic links themselves, entries outside the allowed sub-folders or of other file
    types (when some are named) and entries that would land on a protected file or inside a
    protected folder are refused, and with one such entry the whole archive: nothing of it is
    written, and the report lists every refused entry with its reason. Archives with more
    entries, bytes or folders than the limits, or in a form the reader does not take (zip64),
    are refused whole too.

    The other entries are unpacked in two steps. First each is written to a staging folder
    (ArchiveStaging, in "<target>/.staging") and checked against the length and the CRC the
    archive declares: one damaged entry (cut short, altered, unreadable) refuses the whole
    archive, and nothing of it is placed. Then the staged files are placed (ArchivePlacer),
    through folders opened one below the other and never through a link, and never over
    anything: a file already there with other content is kept and the newcomer goes beside it
    as "name (2).ext", one with the same content is left as it is.

    The work is kept as the archive's job in the staging folder (ArchiveStaging). An unpack that
    is not done through no fault of the archive, because the thread was asked to exit (seen
    between two 64 KB pieces, two entries, or two megabytes of a file compared or copied) or the
    disk was full, undoes nothing and returns at once: the job stays, and the next unpack of the
    same archive takes it up where it was, staging and placing only what is left. Only an
    archive refused for a fault of its own ends its job, and has what it placed taken back (the
    report says how much, and what could not be). The report says which. */
class ArchiveUnpacker
{
public:
    struct Report
    {
        juce::Result opened = juce::Result::ok();
        int entries = 0; // listed in the archive
        int filesWritten = 0;
        bool stopped = false; // the thread was asked to exit before the job was done
        bool noSpace = false; // the disk (or the user's quota) was full
        bool busy = false;    // another run of the program is unpacking the same archive
        juce::StringArray refused; // entry name, " - ", reason
        juce::StringArray keptBeside; // entry name, " -> ", the free name it was written as
        juce::StringArray renamed;    // presets installed under a name of their own, and why (IncomingPresetNames)

        /** Not done, through no fault of the archive: its job waits for the next unpack. */
        bool isNotDone() const noexcept { return stopped || noSpace || busy; }
    };

    /** Archives beyond these are refused whole, before anything is written. Sizes are the
        ones the archive declares; an entry that unpacks to more or less than it declared, or
        to other bytes than its CRC says, is damaged and refuses the archive too. */
    struct Limits
    {
        int maxEntries = 10000;
        juce::int64 maxTotalBytes = (juce::int64) 1 << 30;
        /** One file: a long recording fits, a disk-filling one does not. */
        juce::int64 maxEntryBytes = (juce::int64) 256 << 20;
        /** Unpacked bytes per archive byte, above a few megabytes: audio and pictures barely
            compress and presets about tenfold, while a zip bomb goes far beyond. */
        juce::int64 maxExpansion = 20;
        juce::int64 expansionAppliesAbove = 16 << 20;
        /** Folders an archive names, and how deep one entry lies: a pack uses a handful a few
            levels down, while a few kilobytes of deep paths make folders by the ten thousand. */
        int maxFolders = 1000;
        int maxFolderDepth = 32;
        /** Runs that died while they read the archive: one that brings the program down is not
            read at every start for ever. */
        int maxInterruptedRuns = 3;
    };

    /** What a progress watcher hears: an entry staged and checked, or placed. */
    enum class Step { staged, placed };
    using Progress = std::function<void (Step, int entryIndex)>;

    ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> protectedPlaces);
    ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> protectedPlaces, Limits limits);

    /** Only entries inside these sub-folders of the target (first path segment, exact) are
        taken; everything else, files directly in the target included, is refused. */
    ArchiveUnpacker& onlyInto (juce::StringArray subFolders);

    /** Only files with these extensions (lower case, with the dot) are taken; folders are. */
    ArchiveUnpacker& onlyFileTypes (juce::StringArray extensions);

    /** Preset files placed below `presetsFolder` take names no preset stored there, or in
        `otherPresetFolders`, has (IncomingPresetNames); the report tells which were renamed. */
    ArchiveUnpacker& keepPresetNamesApart (juce::String presetsFolder, juce::Array<juce::File> otherPresetFolders);

    /** Called on the unpacking thread after each entry is staged and after each is placed
        (entries an earlier run of the job staged or placed are not told again). */
    ArchiveUnpacker& whenEachEntry (Progress watcher);

    Report unpack (const juce::File& archive) const;

    /** The rule archives are made and unpacked by: why an entry path relative to `folder` is
        refused (see ArchivePath, or through a symbolic link), empty when fine. */
    static juce::String whyPathRefused (const juce::File& folder, const juce::String& path);

    /** Applies the same rules to every entry without writing anything: `opened` says whether
        unpack() would refuse the archive and why, `refused` lists the entries it would
        refuse, `filesWritten` stays 0. The content is not read. */
    Report check (const juce::File& archive) const;

private:
    /** Where entries go, resolved once per archive: the target and each allowed sub-folder it
        holds, wherever a link the user made leads (a data folder moved to another disk), and
        the protected places. Below these, every link on an entry's way refuses it. */
    struct Roots
    {
        juce::File target;
        std::map<juce::String, juce::File> folders;
        juce::Array<juce::File> protectedPlaces;
    };

    Roots resolveRoots() const;
    /** The root an entry goes below, and how many of its components that root stands for. */
    static const juce::File& rootFor (const ArchivePath& path, const Roots& roots, int& rootComponents);
    /** The entry's file below its root. */
    static juce::File fileFor (const ArchivePath& path, const Roots& roots);
    static ArchivePlacer::Spot spotFor (const ArchivePath& path, const Roots& roots);
    Report visitEntries (const juce::File& archive, bool write) const;
    juce::Result checkSizes (const ArchiveEntries& entries, const juce::File& archive) const;
    juce::Result checkFolders (const std::vector<ArchivePath>& paths, const juce::File& archive) const;
    std::vector<int> judge (const ArchiveEntries& entries, const std::vector<ArchivePath>& paths, const Roots& roots,
                            const juce::File& archive, Report& report) const;
    juce::String whyRefused (const ArchiveEntries::Entry& entry, const ArchivePath& path, const Roots& roots) const;
    bool isProtected (const ArchivePath& path, const Roots& roots) const;
    bool stage (ArchiveEntries& entries, const std::vector<ArchivePath>& paths, const std::vector<int>& accepted,
                ArchiveStaging& job, const juce::File& archive, Report& report) const;
    void place (const ArchiveEntries& entries, const std::vector<ArchivePath>& paths, const std::vector<int>& accepted,
                const Roots& roots, ArchiveStaging& job, const juce::File& archive, Report& report) const;
    /** Ends the job of an archive refused now (report.opened says why), taking back what an
        earlier run placed. */
    void endJob (ArchiveStaging& job, const juce::File& archive, Report& report) const;
    /** Takes back what the job placed and ends it, or, stopped, leaves the rest to the next run. */
    void takeBackWhole (ArchivePlacer& placer, ArchiveStaging& job, const juce::String& why, const juce::File& archive,
                        Report& report) const;
    void notify (Step step, int index) const;

    juce::File target;
    juce::Array<juce::File> protectedPlaces;
    juce::StringArray allowedFolders;
    juce::StringArray allowedTypes;
    juce::String presetsFolder;
    juce::Array<juce::File> otherPresetFolders;
    Limits limits;
    Progress progress;
};
