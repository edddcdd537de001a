#pragma once

#include "framework/FilePlacer.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The job of unpacking one archive into a target folder, kept on disk in a folder of its own in
    "<target>/.staging": the entries staged so far (each written whole and checked against the
    length and the CRC the archive declares, so that a damaged archive is found before anything
    of it is placed), a journal of what was placed, and a record of how far the job got.

    A job belongs to its archive: its folder is named after the archive's device, inode, size
    and modification time, so an archive moved within its disk keeps its job and one that
    changed gets a new one. One run works on a job at a time, of this process or another: the
    run holds a lock on the job's folder (released by the system when the process ends), and a
    job held elsewhere is left alone.

    A run that does not finish (the program closes, the disk is full) undoes nothing: the job
    stays as it is, and the next run for the same archive takes it up where it was. Entries
    staged and checked are not staged again, entries placed are not placed again, and a job that
    was being taken back is taken back to the end. Whatever moment a process dies at, its job
    folder and the archive are enough for the next run to finish the job or clear it. Only a
    job that is over (done, or refused) is removed: its record first, so that what a stop
    leaves of it is known as a leftover (tidy()). */
class ArchiveStaging
{
public:
    ArchiveStaging (const juce::File& target, const juce::File& archive);
    /** Lets go of the job and removes nothing of it. */
    ~ArchiveStaging();

    ArchiveStaging (const ArchiveStaging&) = delete;
    ArchiveStaging& operator= (const ArchiveStaging&) = delete;

    /** How far a job got. */
    enum class Phase
    {
        staging,    // entries are written and checked; nothing is placed yet
        placing,    // every entry is staged; they are being placed
        takingBack  // the job was refused while placing; what it placed is being taken back
    };

    /** Takes up the job an earlier run left for the archive; with `create`, makes a new one when
        there is none. Without `create` and without a job it succeeds and isOpen() is false. Fails
        with the reason when the job cannot be made (lastError() holds the errno) or another run
        holds it (isHeldElsewhere()). */
    juce::Result open (bool create);

    bool isOpen() const noexcept { return job.isOpen(); }
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }
    Phase phase() const noexcept { return currentPhase; }
    /** True when an earlier run had begun this job. */
    bool isResumed() const noexcept { return resumed; }
    /** Runs of this job that ended without a word (their process died) while it was staging. */
    int interruptedRuns() const noexcept { return interrupted; }
    /** Why the job is being taken back (with Phase::takingBack). */
    const juce::String& reason() const noexcept { return takeBackReason; }

    /** Records the job's new phase (and, for takingBack, why). */
    juce::Result enter (Phase phase, const juce::String& why = {});

    enum class Outcome
    {
        written,
        damaged,  // the content is not what the archive declares (`why` says how)
        stopped,  // the thread was asked to exit: nothing is kept of the entry
        failed    // it could not be written (lastError() holds the errno, `why` the reason)
    };

    /** Writes the rest of the stream as the staged file of entry `index`, in pieces of 64 KB,
        and checks that it holds exactly `declaredSize` bytes with the CRC-32 `declaredCrc`. The
        staged file appears under its name only once it is whole and checked. */
    Outcome write (int index, juce::InputStream& content, juce::int64 declaredSize, juce::uint32 declaredCrc,
                   juce::String& why);

    /** Waits until the staged files of these entries are on the disk (written() begins each
        file's way there), before the job is placed. Stopped when the thread is asked to exit
        between two; failed (lastError(), `why`) when the disk refuses one. */
    Outcome flush (const std::vector<int>& indices, juce::String& why);

    /** True when entry `index` is staged: written and checked, and not placed yet. */
    bool isStaged (int index) const;

    /** The job's folder, where the staged files are, once open() succeeded. */
    const OpenFolder& folder() const noexcept { return job; }
    /** The name of an entry's staged file in folder(). */
    static juce::String nameOf (int index);
    int lastError() const noexcept { return error; }

    /** Adds a line to the job's journal (what was placed, for a take-back). */
    void addToJournal (const juce::String& line);
    /** The journal's lines, oldest first. */
    juce::StringArray journal() const;

    /** Removes the staged entries and keeps the job (a full disk gets its space back). False
        when the thread was asked to exit first. */
    bool removeStaged();

    /** The job is over, done or refused: its record goes, then the rest of its folder. False
        when the thread was asked to exit first; what is left is a leftover for tidy(). */
    bool finish();

    /** "<target>/.staging": where every job of a target lies. */
    static juce::File rootIn (const juce::File& target);

    /** Removes what runs that are over left in rootIn(target): jobs of archives that are no
        longer among `archives` (the ones waiting to be unpacked) and folders of earlier
        versions whose process has ended. Jobs held by a run and the folder "waiting" are left
        alone. False when the thread was asked to exit first. */
    static bool tidy (const juce::File& target, const juce::Array<juce::File>& archives);

    /** True when a folder of an earlier version ("pack-<process id>-...") belongs to a process
        that still runs. */
    static bool isInUse (const juce::File& stagingFolder);

private:
    bool readRecord();
    juce::Result writeRecord();
    juce::Result makeJob (const juce::String& name);
    juce::Result failure (int errorNumber);

    juce::File root, archive;
    OpenFolder rootFolder, job;
    juce::String jobName;
    Phase currentPhase = Phase::staging;
    juce::String takeBackReason;
    int interrupted = 0;
    bool resumed = false, heldElsewhere = false, finished = false;
    int journalDescriptor = -1;
    int error = 0;
};
