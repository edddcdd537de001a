/*
 * Unpacks a zip archive, or only checks it, in one shared walk: visitEntries() settles any job an
 * earlier run left, tests sizes and folder counts, judges the entries, and only then lets stage()
 * and place() write. An entry's index in the archive ties the steps together: it addresses the
 * entry list, the parsed paths, the accepted list and the staged files. One Report is passed along
 * and filled in by the step that ends the run, while the job's phase tells a later run whether to
 * stage, place or take back. A stop or a full disk leaves the job for that run; a refusal finishes
 * it, after taking back what was placed.
 */
#include "ArchiveUnpacker.h"
#include "SafeFiles.h"
#include "framework/ArchiveStaging.h"
#include "framework/IncomingPresetNames.h"
#include "framework/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <set>

namespace
{
/** A full disk, or a full quota: the archive is not at fault, and may be tried again later. */
bool isNoSpace (int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

// Records a run cut short by a request to exit. `howFar` completes the sentence, as in "Stopped
// unpacking pack.zip before it was done". The job is not touched here: callers return without
// finishing it, so that the next run can go on.
void markStopped (ArchiveUnpacker::Report& report, const juce::File& archive, const juce::String& howFar)
{
    report.opened = juce::Result::fail ("Stopped unpacking " + archive.getFileName() + " " + howFar);
    report.stopped = true;
}

// Only for stops inside stage(), where nothing has been placed yet.
const juce::String beforePlacing = "before any of its files were placed";

/** The refused entries for a message: the first few with their reasons, and how many more. */
juce::String describeRefused (const juce::StringArray& refused)
{
    // With 7 refused entries the text holds the first 5 and ends in "; and 2 more entries
    // refused". With 5 or fewer, all are joined and nothing is added.
    constexpr int named = 5;
    auto text = refused.joinIntoString ("; ", 0, named);
    if (refused.size() > named)
        text << "; and " << (refused.size() - named) << " more " << (refused.size() - named == 1 ? "entry" : "entries")
             << " refused";
    return text;
}
// For stops where an earlier run may already have placed files, so it says nothing about them.
const juce::String beforeDone = "before it was done";

juce::String countText (int count, const char* one, const char* many)
{
    // Exactly 1 takes the singular: "1 file", but "0 files" and "2 files".
    return juce::String (count) + " " + (count == 1 ? one : many);
}

/** "3 files and 2 folders", leaving out a count of none ("nothing" when both are). */
juce::String filesAndFolders (int files, int folders)
{
    juce::StringArray parts;
    if (files > 0)
        parts.add (countText (files, "file", "files"));
    if (folders > 0)
        parts.add (countText (folders, "folder", "folders"));
    return parts.isEmpty() ? juce::String ("nothing") : parts.joinIntoString (" and ");
}

/** The first few places, and how many more there are. */
juce::String namedPlaces (const juce::StringArray& places)
{
    // Five places a to e read "a, b, c and 2 more".
    constexpr int named = 3;
    auto text = places.joinIntoString (", ", 0, named);
    if (places.size() > named)
        text << " and " << (places.size() - named) << " more";
    return text;
}

/** What a take-back did, for its message: each count as it is, "nothing of it was unpacked"
    only when nothing was placed. */
juce::String whatRemains (const ArchivePlacer::TakenBack& takenBack)
{
    const int placed = takenBack.files + takenBack.folders;
    if (placed == 0)
        return "nothing of it was unpacked";
    const auto placedText = filesAndFolders (takenBack.files, takenBack.folders);
    if (takenBack.nothingRemains())
        return "the " + placedText + " it had placed " + (placed == 1 ? "was" : "were") + " taken back";

    // From here on the take-back was incomplete. With 3 files and 1 folder placed and only 2 files
    // taken back, the first part reads "of the 3 files and 1 folder it had placed, 2 files were
    // taken back"; the parts added below say what became of the rest.
    const int back = takenBack.filesTakenBack + takenBack.foldersTakenBack;
    juce::StringArray parts { "of the " + placedText + " it had placed, "
                              + (back == 0 ? juce::String ("none was")
                                           : filesAndFolders (takenBack.filesTakenBack, takenBack.foldersTakenBack)
                                                 + (back == 1 ? " was" : " were"))
                              + " taken back" };
    if (const int moved = takenBack.filesMovedAway + takenBack.foldersMovedAway; moved > 0)
        parts.add (filesAndFolders (takenBack.filesMovedAway, takenBack.foldersMovedAway) + " went with "
                   + namedPlaces (takenBack.movedFolders) + ", which " + (takenBack.movedFolders.size() == 1 ? "was" : "were")
                   + " moved, removed or replaced while it was unpacked, and could not be taken back");
    if (! takenBack.remaining.isEmpty())
    {
        // A folder is named once, however many files stay in it: "a/x.wav" and "a/y.wav" both give
        // "a".
        juce::StringArray folders;
        for (const auto& path : takenBack.remaining)
            folders.addIfNotAlreadyThere (path.upToLastOccurrenceOf ("/", false, false));
        parts.add (countText (takenBack.remaining.size(), "file", "files") + " of it could not be taken back ("
                   + SafeFiles::describeError (takenBack.firstError) + ") and remain in " + namedPlaces (folders));
    }
    if (! takenBack.foldersLeft.isEmpty())
        parts.add (countText (takenBack.foldersLeft.size(), "folder", "folders") + " it made could not be removed ("
                   + SafeFiles::describeError (takenBack.firstFolderError) + "): " + namedPlaces (takenBack.foldersLeft));
    return parts.joinIntoString ("; ");
}
} // namespace

ArchiveUnpacker::ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> places)
    : ArchiveUnpacker (std::move (targetFolder), std::move (places), Limits())
{
}

// Both parameters have been moved from once the body runs, so it must read the members. Adding the
// staging root to the protected places makes isProtected() refuse entries that would land among
// the staged files.
ArchiveUnpacker::ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> places, Limits archiveLimits)
    : target (std::move (targetFolder)), protectedPlaces (std::move (places)), limits (archiveLimits)
{
    // Where this unpacker and every other one of the target stage their work.
    protectedPlaces.addIfNotAlreadyThere (ArchiveStaging::rootIn (target));
}

// Replaces an earlier list. An empty one lifts the restriction, as whyRefused() tests for that
// first. The same list also tells resolveRoots() which sub-folders to follow through a link.
ArchiveUnpacker& ArchiveUnpacker::onlyInto (juce::StringArray subFolders)
{
    allowedFolders = std::move (subFolders);
    return *this;
}

// The extensions are compared case-sensitively with the path's lower-case one, so ".WAV" in this
// list would match nothing. An empty list takes every type.
ArchiveUnpacker& ArchiveUnpacker::onlyFileTypes (juce::StringArray extensions)
{
    allowedTypes = std::move (extensions);
    return *this;
}

// Only stored here and handed on in place(), so check() does not foresee any renaming.
ArchiveUnpacker& ArchiveUnpacker::keepPresetNamesApart (juce::String presets, juce::Array<juce::File> otherPresets)
{
    presetsFolder = std::move (presets);
    otherPresetFolders = std::move (otherPresets);
    return *this;
}

ArchiveUnpacker& ArchiveUnpacker::whenEachEntry (Progress watcher)
{
    progress = std::move (watcher);
    return *this;
}

void ArchiveUnpacker::notify (Step step, int index) const
{
    // The watcher is optional, and calling an empty std::function would throw.
    if (progress)
        progress (step, index);
}

juce::Result ArchiveUnpacker::checkSizes (const ArchiveEntries& entries, const juce::File& archive) const
{
    const auto refuse = [&] (const juce::String& why) { return juce::Result::fail ("Refused " + archive.getFileName() + ": " + why); };
    juce::int64 total = 0;
    for (int index = 0; index < entries.size(); ++index)
    {
        const auto size = entries[index].uncompressedSize;
        // Tested before the sum, so an entry adds at most maxEntryBytes to a total still within
        // maxTotalBytes. With the default limits the sum stays below 1.25 GiB plus one entry's
        // worth and cannot overflow.
        if (size > limits.maxEntryBytes)
            return refuse (entries[index].name + " unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxEntryBytes));
        // A negative size is refused before the addition, since || stops at the first true side;
        // added, it would lower the total and make room for other entries. A total exactly at the
        // limit passes.
        if (size < 0 || (total += size) > limits.maxTotalBytes)
            return refuse ("it unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxTotalBytes));
    }
    // The division drops the fraction, so a limit of 20 refuses from a ratio of 21 on: 2 MiB
    // unpacking to 41 MiB gives 20 and passes, to 42 MiB gives 21 and is refused. jmax avoids a
    // division by zero for an archive of size 0.
    if (total > limits.expansionAppliesAbove && total / juce::jmax ((juce::int64) 1, archive.getSize()) > limits.maxExpansion)
        return refuse ("it unpacks to " + juce::File::descriptionOfSizeInBytes (total) + " from "
                       + juce::File::descriptionOfSizeInBytes (archive.getSize()));
    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkFolders (const std::vector<ArchivePath>& paths, const juce::File& archive) const
{
    // Counted from the names alone, before any is judged against the disk.
    std::set<juce::String> folders;
    for (const auto& path : paths)
    {
        const auto& parts = path.components();
        // The file "a/b/c.wav" and the folder entry "a/b/" both give 2. A file path without
        // components gives -1, and the loop below then adds nothing.
        const int depth = path.isFolder() ? parts.size() : parts.size() - 1;
        if (depth > limits.maxFolderDepth)
            return juce::Result::fail ("Refused " + archive.getFileName() + ": " + path.text() + " lies " + juce::String (depth)
                                       + " folders deep, more than " + juce::String (limits.maxFolderDepth));
        juce::String folder;
        for (int i = 0; i < depth; ++i)
        {
            folder << (i == 0 ? "" : "/") << parts[i];
            // Each distinct prefix counts once over the whole archive: "a/b/c.wav" and "a/b/d.wav"
            // add "a" and "a/b" between them, even if no entry lists those folders. Testing at
            // each insertion also keeps the set from growing past the limit by more than one name.
            if (folders.insert (folder).second && (int) folders.size() > limits.maxFolders)
                return juce::Result::fail ("Refused " + archive.getFileName() + ": it makes more than "
                                           + juce::String (limits.maxFolders) + " folders");
        }
    }
    return juce::Result::ok();
}

ArchiveUnpacker::Roots ArchiveUnpacker::resolveRoots() const
{
    // Where resolving yields an empty File, the path as given is used, so that the later joins and
    // comparisons still have one to work with.
    const auto resolvedOr = [] (const juce::File& file)
    {
        const auto real = SafeFiles::resolved (file);
        return real == juce::File() ? file : real;
    };

    Roots roots;
    roots.target = resolvedOr (target);
    // A sub-folder that does not exist yet is left out of the map. rootFor() then sends its
    // entries below the target, with the sub-folder as an ordinary first folder to make.
    for (const auto& folder : allowedFolders)
        if (const auto place = target.getChildFile (folder); place.isDirectory())
            roots.folders[folder] = resolvedOr (place);
    for (const auto& place : protectedPlaces)
        roots.protectedPlaces.add (resolvedOr (place));
    return roots;
}

// Looks at the first component only. With "Presets" in roots.folders, "Presets/Bass/a.xml" goes
// below that folder and rootComponents is 1; otherwise it goes below the target with 0. Callers
// must skip that many components, or the sub-folder would appear twice. The reference points into
// `roots`, which must outlive it.
const juce::File& ArchiveUnpacker::rootFor (const ArchivePath& path, const Roots& roots, int& rootComponents)
{
    const auto& parts = path.components();
    const auto folder = parts.isEmpty() ? roots.folders.end() : roots.folders.find (parts[0]);
    rootComponents = folder == roots.folders.end() ? 0 : 1;
    return rootComponents == 0 ? roots.target : folder->second;
}

juce::File ArchiveUnpacker::fileFor (const ArchivePath& path, const Roots& roots)
{
    int rootComponents = 0;
    const auto& root = rootFor (path, roots, rootComponents);
    return path.below (root, rootComponents);
}

// Splits a path for the placer. "Presets/Bass/a.xml" below a resolved "Presets" gives that root,
// the folder "Bass" and the name "a.xml". A folder entry puts all components below the root into
// `folders` and leaves the name empty.
ArchivePlacer::Spot ArchiveUnpacker::spotFor (const ArchivePath& path, const Roots& roots)
{
    int rootComponents = 0;
    ArchivePlacer::Spot spot { rootFor (path, roots, rootComponents), {}, {} };
    const auto& parts = path.components();
    const int folders = path.isFolder() ? parts.size() : parts.size() - 1;
    for (int i = rootComponents; i < folders; ++i)
        spot.folders.add (parts[i]);
    if (! path.isFolder())
        spot.name = parts[parts.size() - 1];
    return spot;
}

bool ArchiveUnpacker::isProtected (const ArchivePath& path, const Roots& roots) const
{
    // Judged by the names as written and by where they lead, so that no link the user made
    // (a content folder moved onto the settings, say) opens a protected place.
    const auto file = fileFor (path, roots);
    for (const auto& place : protectedPlaces)
        if (path.reaches (target, place))
            return true;
    // Suppose "Content" in the target is an allowed link to /data/settings, and that folder is
    // protected. "Content/a.xml" then becomes /data/settings/a.xml, a child of the protected
    // place, which its written name does not show.
    for (const auto& place : roots.protectedPlaces)
        if (file == place || file.isAChildOf (place))
            return true;
    return false;
}

// Being static, it knows nothing of allowed folders, file types or protected places: only the path
// itself and the links below `folder` are judged.
juce::String ArchiveUnpacker::whyPathRefused (const juce::File& folder, const juce::String& path)
{
    const auto judged = ArchivePath::of (Utf8Text::repaired (path));
    if (judged.isRefused())
        return judged.whyRefused();
    if (judged.leadsThroughLink (folder))
        return "leads through a symbolic link";
    return {};
}

// The first rule that matches gives the reason, so an entry is listed once. path.isRefused() comes
// before the rules that use the components, which therefore deal only with paths that passed it.
juce::String ArchiveUnpacker::whyRefused (const ArchiveEntries::Entry& entry, const ArchivePath& path, const Roots& roots) const
{
    if (entry.isSymbolicLink)
        return "symbolic link";
    // Repaired, a NUL reads as U+FFFD; in a name from an archive it only ever hides the rest.
    if (entry.nameHasNul)
        return "has a NUL byte in its name";
    if (path.isRefused())
        return path.whyRefused();
    int rootComponents = 0;
    // Skipping rootComponents leaves out the allowed sub-folder itself, which may be a link the
    // user made; only what lies below it is tested.
    if (const auto& root = rootFor (path, roots, rootComponents); path.leadsThroughLink (root, rootComponents))
        return "leads through a symbolic link";
    const auto& parts = path.components();
    // With "Presets" allowed, the folder entry "Presets/" and the file "Presets/a.xml" pass.
    // "presets/a.xml" fails on its case, and a file called just "Presets" fails for having one
    // component: it would otherwise take the place of the folder.
    if (! allowedFolders.isEmpty() && (! allowedFolders.contains (parts[0]) || (parts.size() < 2 && ! path.isFolder())))
        return "outside the folders an archive may fill";
    if (! allowedTypes.isEmpty() && ! path.isFolder() && ! allowedTypes.contains (path.lowerCaseExtension()))
        return "not a file type the archive may hold";
    if (isProtected (path, roots))
        return "would replace a protected file";
    return {};
}

ArchiveUnpacker::Report ArchiveUnpacker::unpack (const juce::File& archive) const
{
    return visitEntries (archive, true);
}

ArchiveUnpacker::Report ArchiveUnpacker::check (const juce::File& archive) const
{
    return visitEntries (archive, false);
}

// Both unpack() and check() come through here, so they refuse by the same rules. Only with `write`
// is there a job; without it the optional stays empty and must not be dereferenced.
ArchiveUnpacker::Report ArchiveUnpacker::visitEntries (const juce::File& archive, bool write) const
{
    Report report;
    // The job an earlier run left for this archive, if any: it is taken up, or, when the archive
    // is refused now, ended. One held by another run is that run's to finish.
    std::optional<ArchiveStaging> job;
    if (write)
    {
        job.emplace (target, archive);
        // Passing false only looks for a job: the call can succeed with none open, hence the
        // isOpen() tests below. stage() passes true when it needs one.
        const auto taken = job->open (false);
        if (job->isHeldElsewhere() || taken.failed())
        {
            report.busy = job->isHeldElsewhere();
            if (juce::Thread::currentThreadShouldExit())
                markStopped (report, archive, beforeDone);
            else
                report.opened = taken;
            return report;
        }
        // An earlier run was already undoing this archive. That is completed from its journal and
        // its recorded reason, without reading the archive again.
        if (job->isOpen() && job->phase() == ArchiveStaging::Phase::takingBack)
        {
            ArchivePlacer placer;
            placer.takeBackAlso (job->journal());
            takeBackWhole (placer, *job, job->reason(), archive, report);
            return report;
        }
        // Applies only while staging: nothing has been placed yet, so finishing the job is enough.
        // With the default limit, the run that finds 3 interrupted ones gives up.
        if (job->isOpen() && job->phase() == ArchiveStaging::Phase::staging
            && job->interruptedRuns() >= limits.maxInterruptedRuns)
        {
            report.opened = juce::Result::fail ("Refused " + archive.getFileName() + ": the program ended "
                                                + juce::String (job->interruptedRuns()) + " times while it was read");
            job->finish();
            return report;
        }
    }

    // The reason has to be in report.opened before endJob() runs, which reads it from there for
    // the take-back message.
    const auto refuse = [&] (const juce::Result& why)
    {
        report.opened = why;
        if (job.has_value())
            endJob (*job, archive, report);
        return report;
    };

    ArchiveEntries entries (archive, limits.maxEntries);
    report.entries = entries.size();
    if (entries.status().failed())
        return refuse (entries.status());
    // The reader may report no failure and still list nothing, so a file that has bytes but no
    // entries is refused here.
    if (entries.size() == 0 && archive.getSize() > 0)
        return refuse (juce::Result::fail ("Not a readable zip archive: " + archive.getFullPathName()));

    // One path per entry, unusable ones included, so that the same index fits both `entries` and
    // `paths`.
    std::vector<ArchivePath> paths;
    paths.reserve ((size_t) entries.size());
    for (int index = 0; index < entries.size(); ++index)
        paths.push_back (ArchivePath::of (entries[index].name));
    if (const auto sizes = checkSizes (entries, archive); sizes.failed())
        return refuse (sizes);
    if (const auto folders = checkFolders (paths, archive); folders.failed())
        return refuse (folders);

    // Resolved once and used for both judging and placing, so that an entry is placed below the
    // very root it was judged against.
    const auto roots = resolveRoots();
    const auto accepted = judge (entries, paths, roots, archive, report);
    // Must come before the look at the refusals: a stopped judge() may have listed some already,
    // and refusing on that half-done list would end a job that is meant to wait.
    if (report.stopped)
        return report;
    if (! report.refused.isEmpty())
        return refuse (juce::Result::fail ("Refused " + archive.getFileName() + ": " + describeRefused (report.refused)));
    if (! write)
        return report;

    // When stage() returns false, the report is already filled in and the job dealt with. When it
    // returns true, every accepted file is either staged or was placed by an earlier run.
    if (stage (entries, paths, accepted, *job, archive, report))
        place (entries, paths, accepted, roots, *job, archive, report);
    return report;
}

void ArchiveUnpacker::endJob (ArchiveStaging& job, const juce::File& archive, Report& report) const
{
    if (! job.isOpen())
        return;
    // Nothing is placed before the placing phase, so there is nothing to take back.
    if (job.phase() == ArchiveStaging::Phase::staging)
    {
        job.finish();
        return;
    }
    // An earlier run placed some of it: what it placed goes again.
    ArchivePlacer placer;
    // A new placer has placed nothing itself; the journal tells it what the earlier run did.
    placer.takeBackAlso (job.journal());
    takeBackWhole (placer, job, report.opened.getErrorMessage(), archive, report);
}

// `why` may refer to the message held inside report.opened, as it does when endJob() calls. It
// must not be read again once report.opened has been assigned.
void ArchiveUnpacker::takeBackWhole (ArchivePlacer& placer, ArchiveStaging& job, const juce::String& why,
                                     const juce::File& archive, Report& report) const
{
    // Entered before anything is removed, so that a stop at any later point leaves a job whose
    // phase and reason the next run can pick up. A job already in this phase keeps the reason it
    // has.
    if (job.phase() != ArchiveStaging::Phase::takingBack)
        job.enter (ArchiveStaging::Phase::takingBack, why);  // a later run finishes what a stop leaves

    const auto takenBack = placer.takeBack();
    if (takenBack.stopped)
    {
        markStopped (report, archive, "while what it had placed was taken back");
        return;
    }
    job.finish();
    // What was gathered while placing no longer holds; whatRemains() tells in the message what
    // could not be undone.
    report.filesWritten = 0;
    report.keptBeside.clear();
    report.renamed.clear();
    report.opened = juce::Result::fail (why + "; " + whatRemains (takenBack));
}

std::vector<int> ArchiveUnpacker::judge (const ArchiveEntries& entries, const std::vector<ArchivePath>& paths,
                                         const Roots& roots, const juce::File& archive, Report& report) const
{
    // Returns the indices of the entries to unpack, in archive order. A stop leaves the list
    // incomplete and sets report.stopped, which the caller must test before using it.
    std::vector<int> accepted;
    for (int index = 0; index < entries.size(); ++index)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            markStopped (report, archive, beforeDone);
            break;
        }
        const auto& entry = entries[index];
        // A nameless entry is neither refused nor accepted, so nothing is staged or placed for it.
        if (entry.name.isEmpty())
            continue;
        if (const auto reason = whyRefused (entry, paths[(size_t) index], roots); reason.isNotEmpty())
            report.refused.add (entry.name + " - " + reason);
        else
            accepted.push_back (index);
    }
    return accepted;
}

bool ArchiveUnpacker::stage (ArchiveEntries& entries, const std::vector<ArchivePath>& paths, const std::vector<int>& accepted,
                             ArchiveStaging& job, const juce::File& archive, Report& report) const
{
    const auto isFile = [&paths] (int index) { return ! paths[(size_t) index].isFolder(); };
    // Folders are not staged. An archive of folders alone needs no job, which is why place() tests
    // isOpen() before it uses the journal.
    if (std::none_of (accepted.begin(), accepted.end(), isFile))
        return true;
    if (! job.isOpen())
    {
        if (const auto made = job.open (true); made.failed())
        {
            report.busy = job.isHeldElsewhere();
            report.noSpace = isNoSpace (job.lastError());
            if (juce::Thread::currentThreadShouldExit())
                markStopped (report, archive, beforePlacing);
            else
                report.opened = made;
            return false;
        }
    }
    // Has to come before the staging loop. In this phase a file that is no longer staged has been
    // placed, and the loop would take it for one still to be staged.
    if (job.phase() == ArchiveStaging::Phase::placing)
        return true;  // an earlier run staged it whole

    // For failures while writing to the staging folder, as opposed to damage in the archive. The
    // error is read first, before the clean-up calls on the job.
    const auto notWritten = [&] (const juce::String& what)
    {
        report.noSpace = isNoSpace (job.lastError());
        report.opened = juce::Result::fail ("Not unpacked " + archive.getFileName() + ": " + what);
        // A full disk gets its space back; the job waits for the next run.
        report.noSpace ? (void) job.removeStaged() : (void) job.finish();
        return false;
    };

    // Every file is staged and checked before the first is placed: a damaged archive leaves
    // nothing of itself behind. What an earlier run staged is not staged again.
    for (const auto index : accepted)
    {
        if (! isFile (index) || job.isStaged (index))
            continue;
        const auto& entry = entries[index];
        const auto stream = entries.openStream (index);
        // The reason given when no stream could be opened, in which case write() is not called.
        juce::String why = "it cannot be read";
        const auto outcome = stream == nullptr ? ArchiveStaging::Outcome::damaged
                                               : job.write (index, *stream, entry.uncompressedSize, entry.crc, why);
        switch (outcome)
        {
            case ArchiveStaging::Outcome::written:
                notify (Step::staged, index);
                continue;
            case ArchiveStaging::Outcome::stopped:
                markStopped (report, archive, beforePlacing);
                return false;
            case ArchiveStaging::Outcome::damaged:
                // Listed among the refused entries too, so that a caller reading only that list
                // learns which entry was at fault.
                report.refused.add (entry.name + " - damaged: " + why);
                report.opened = juce::Result::fail ("Refused " + archive.getFileName() + ": " + entry.name + " is damaged ("
                                                    + why + "); nothing of it was unpacked");
                job.finish();
                return false;
            case ArchiveStaging::Outcome::failed:
                return notWritten (entry.name + " " + why);
        }
    }

    // On the disk before any is placed: a job that is placing has every entry staged for good.
    std::vector<int> files;
    // Files an earlier run staged are included, since that run may have ended before it flushed
    // them.
    std::copy_if (accepted.begin(), accepted.end(), std::back_inserter (files), isFile);
    juce::String why;
    switch (job.flush (files, why))
    {
        case ArchiveStaging::Outcome::written:
        case ArchiveStaging::Outcome::damaged:
            break;
        case ArchiveStaging::Outcome::stopped:
            markStopped (report, archive, beforePlacing);
            return false;
        case ArchiveStaging::Outcome::failed:
            return notWritten (why);
    }

    // The last step of staging: from now on, a file missing from the staging folder counts as
    // placed.
    if (const auto entered = job.enter (ArchiveStaging::Phase::placing); entered.failed())
        return notWritten (entered.getErrorMessage());
    return true;
}

void ArchiveUnpacker::place (const ArchiveEntries& entries, const std::vector<ArchivePath>& paths,
                             const std::vector<int>& accepted, const Roots& roots, ArchiveStaging& job,
                             const juce::File& archive, Report& report) const
{
    ArchivePlacer placer;
    IncomingPresetNames presetNames (placer, presetsFolder, otherPresetFolders);
    if (job.isOpen())
    {
        // Without the earlier journal, a failure below would take back only what this run placed
        // and leave the rest behind.
        if (job.isResumed())
            placer.takeBackAlso (job.journal());
        // The lambda refers to `job`, which belongs to visitEntries() and outlives this local
        // placer.
        placer.journalTo ([&job] (const juce::String& line) { job.addToJournal (line); });
    }

    const auto files = (int) std::count_if (accepted.begin(), accepted.end(),
                                            [&paths] (int index) { return ! paths[(size_t) index].isFolder(); });
    // If a resumed run passes 2 files placed earlier, places 1 more and is then stopped, an
    // archive of 5 files reports "with 3 of its 5 files in place".
    int placedBefore = 0;
    const auto stopped = [&]
    {
        markStopped (report, archive, "with " + juce::String (placedBefore + report.filesWritten) + " of its "
                                          + countText (files, "file", "files") + " in place");
    };

    for (const auto index : accepted)
    {
        // Stopped half-way, the job stays as it is: the next run places the rest.
        if (juce::Thread::currentThreadShouldExit())
            return stopped();

        const auto& path = paths[(size_t) index];
        const auto& name = entries[index].name;
        const auto spot = spotFor (path, roots);
        // This is what makes resuming work: all accepted files were staged before placing began,
        // so one that is gone from staging was placed. Folder entries leave no such trace and go
        // through makeFolders() again in every run.
        if (! path.isFolder() && ! job.isStaged (index))
        {
            ++placedBefore;  // by an earlier run
            continue;
        }
        juce::String placedName, renamed;
        const auto placed = path.isFolder() ? placer.makeFolders (spot)
                                            : presetNames.place (job.folder(), ArchiveStaging::nameOf (index), path, spot,
                                                                 placedName, renamed);
        if (placed.failed())
        {
            // The error has to come from the object that did the work: folders are made by the
            // placer directly, files go through presetNames.
            const int why = path.isFolder() ? placer.lastError() : presetNames.lastError();
            // A stop can surface as a failed call. It is sorted out first, or it would be taken
            // for a real failure and everything placed would be taken back.
            if (why == ECANCELED || juce::Thread::currentThreadShouldExit())
                return stopped();
            // Keeps both the placed files and the job, so that the next run only has the rest to
            // place.
            if (isNoSpace (why))
            {
                report.noSpace = true;
                report.opened = juce::Result::fail ("Not unpacked " + archive.getFileName() + " whole: " + name + " "
                                                    + placed.getErrorMessage());
                return;
            }
            // Any other failure undoes the whole archive, including what earlier runs placed,
            // rather than leave part of it in the target.
            return takeBackWhole (placer, job, "Not unpacked " + archive.getFileName() + ": " + name + " "
                                                   + placed.getErrorMessage(), archive, report);
        }
        if (! path.isFolder())
        {
            ++report.filesWritten;
            // A renamed preset also ends up under another name than spot.name, so it is tested
            // first and reported in one list only.
            if (renamed.isNotEmpty())
                report.renamed.add (renamed);
            else if (placedName != spot.name)
                report.keptBeside.add (name + " -> " + placedName);
        }
        notify (Step::placed, index);
    }
    // Reached only when every accepted entry is in place; each earlier return leaves the job
    // waiting or has had takeBackWhole() deal with it.
    if (job.isOpen())
        job.finish();
}
