#include "framework/ArchiveStaging.h"

#include "framework/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int pieceBytes = 65536;
/** The job's record, its journal, and the mark of a run at work (left behind by one that died). */
const char* const recordName = "job";
const char* const newRecordName = "job.new";
const char* const journalName = "journal";
const char* const runningName = "running";
const juce::String jobPrefix = "job-";
const juce::String waitingName = "waiting";

const char* phaseText (ArchiveStaging::Phase phase)
{
    switch (phase)
    {
        case ArchiveStaging::Phase::staging:    return "staging";
        case ArchiveStaging::Phase::placing:    return "placing";
        case ArchiveStaging::Phase::takingBack: return "takingBack";
    }
    return "";
}

/** The job folder of an archive: named after what tells this archive from any other (and from
    itself changed); empty when the archive cannot be found. */
juce::String jobNameFor (const juce::File& archive)
{
    struct stat info {};
    if (::stat (archive.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    const auto hex = [] (juce::uint64 value) { return juce::String::toHexString ((juce::int64) value); };
    return jobPrefix + hex ((juce::uint64) info.st_dev) + "-" + hex ((juce::uint64) info.st_ino) + "-"
         + hex ((juce::uint64) info.st_size) + "-"
         + hex ((juce::uint64) info.st_mtim.tv_sec * 1000000000ull + (juce::uint64) info.st_mtim.tv_nsec);
}

/** The names in a folder, as the bytes the disk holds. */
std::vector<std::string> namesIn (int folder)
{
    std::vector<std::string> names;
    const int copy = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? ::fdopendir (copy) : nullptr;
    if (listing == nullptr)
    {
        if (copy >= 0)
            ::close (copy);
        return names;
    }
    while (const auto* entry = ::readdir (listing))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);
    ::closedir (listing);
    return names;
}

/** Removes everything in the folder, never through a link; false when the thread is asked to
    exit first (a stop leaves the rest: it is removed the next time). */
bool removeBelow (int folder)
{
    for (const auto& name : namesIn (folder))
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        if (::unlinkat (folder, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        const int inner = ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            continue;
        const bool emptied = removeBelow (inner);
        ::close (inner);
        if (! emptied)
            return false;
        ::unlinkat (folder, name.c_str(), AT_REMOVEDIR);
    }
    return true;
}

/** A small file of the folder, whole; empty when it cannot be read. */
juce::String readSmallFile (int folder, const char* name)
{
    const int in = ::openat (folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return {};
    juce::MemoryOutputStream text;
    char buffer[4096];
    for (ssize_t got; (got = ::read (in, buffer, sizeof (buffer))) > 0 || (got < 0 && errno == EINTR);)
        if (got > 0)
            text.write (buffer, (size_t) got);
    ::close (in);
    return text.toUTF8();
}

bool exists (int folder, const char* name)
{
    struct stat info {};
    return ::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void markRunning (int folder)
{
    const int mark = ::openat (folder, runningName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (mark >= 0)
        ::close (mark);
}

/** Holds the folder for this run; EWOULDBLOCK when another run holds it. */
int lock (const OpenFolder& folder)
{
    return ::flock (folder.fd(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

/** True when `name` in the root is still the folder held open (no tidy removed it before the
    lock was taken). */
bool isStillNamed (const OpenFolder& root, const juce::String& name, const OpenFolder& folder)
{
    struct stat named {}, held {};
    return ::fstatat (root.fd(), name.toRawUTF8(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat (folder.fd(), &held) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}
} // namespace

ArchiveStaging::ArchiveStaging (const juce::File& target, const juce::File& archiveFile)
    : root (rootIn (target)), archive (archiveFile)
{
}

ArchiveStaging::~ArchiveStaging()
{
    if (journalDescriptor >= 0)
        ::close (journalDescriptor);
    // A run that ends, stopped or not, says so; what it did stays for the next one.
    if (job.isOpen() && ! finished)
        ::unlinkat (job.fd(), runningName, 0);
}

juce::File ArchiveStaging::rootIn (const juce::File& target)
{
    return target.getChildFile (".staging");
}

juce::String ArchiveStaging::nameOf (int index)
{
    return "entry-" + juce::String (index);
}

juce::Result ArchiveStaging::failure (int errorNumber)
{
    error = errorNumber;
    return juce::Result::fail ("Cannot keep a staging folder in " + root.getFullPathName() + " ("
                               + SafeFiles::describeError (errorNumber) + ")");
}

juce::Result ArchiveStaging::open (bool create)
{
    heldElsewhere = false;
    jobName = jobNameFor (archive);
    if (jobName.isEmpty())
        return failure (errno != 0 ? errno : ENOENT);

    if (create && ! root.createDirectory())
        return failure (errno);
    rootFolder = OpenFolder::open (root);
    if (! rootFolder.isOpen())
        return ! create && rootFolder.error() == ENOENT ? juce::Result::ok() : failure (rootFolder.error());

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto existing = rootFolder.child (jobName, false);
        if (! existing.isOpen())
        {
            if (existing.error() != ENOENT)
                return failure (existing.error());
            if (! create)
                return juce::Result::ok();
            const auto made = makeJob (jobName);
            if (made.failed() && error == EEXIST)
                continue;  // another run made it meanwhile: that one is taken up
            return made;
        }

        if (const int locked = lock (existing); locked != 0)
        {
            heldElsewhere = locked == EWOULDBLOCK;
            if (! heldElsewhere)
                return failure (locked);
            error = locked;
            return juce::Result::fail ("Not unpacked now: " + archive.getFileName()
                                       + " is being unpacked by another run of the program");
        }
        if (! isStillNamed (rootFolder, jobName, existing))
            continue;

        job = std::move (existing);
        if (readRecord())
        {
            resumed = true;
            if (exists (job.fd(), runningName) && currentPhase == Phase::staging)
            {
                // The run before this one died while it read the archive: counted, and what it
                // staged, never flushed to the disk, is staged again.
                ++interrupted;
                writeRecord();
                if (! removeStaged())
                    return juce::Result::fail ("Stopped clearing " + job.path().getFullPathName());
            }
            markRunning (job.fd());
            return juce::Result::ok();
        }

        // A job without its record was over when its run stopped: what is left of it goes.
        if (! removeBelow (job.fd()))
            return juce::Result::fail ("Stopped clearing " + job.path().getFullPathName());
        if (! create)
        {
            ::unlinkat (rootFolder.fd(), jobName.toRawUTF8(), AT_REMOVEDIR);
            job = {};
            return juce::Result::ok();
        }
        currentPhase = Phase::staging;
        interrupted = 0;
        if (const auto written = writeRecord(); written.failed())
            return written;
        markRunning (job.fd());
        return juce::Result::ok();
    }
    return failure (EEXIST);
}

juce::Result ArchiveStaging::makeJob (const juce::String& name)
{
    // Made whole under a name of this process's (which tidy() leaves alone while the process
    // runs), then given the job's name: a job's folder always has its record.
    const auto draft = "new-" + juce::String ((int) ::getpid()) + "-"
                     + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    if (::mkdirat (rootFolder.fd(), draft.toRawUTF8(), 0700) != 0)
        return failure (errno);
    auto fresh = rootFolder.child (draft, false);
    if (! fresh.isOpen() || lock (fresh) != 0)
    {
        const int why = fresh.isOpen() ? errno : fresh.error();
        ::unlinkat (rootFolder.fd(), draft.toRawUTF8(), AT_REMOVEDIR);
        return failure (why);
    }

    job = std::move (fresh);
    currentPhase = Phase::staging;
    interrupted = 0;
    auto made = writeRecord();
    if (made.wasOk())
    {
        markRunning (job.fd());
        if (::renameat2 (rootFolder.fd(), draft.toRawUTF8(), rootFolder.fd(), name.toRawUTF8(), RENAME_NOREPLACE) != 0)
        {
            // A folder is never put over another one, full or not.
            const int why = errno == ENOTEMPTY ? EEXIST : errno;
            made = failure (why);
        }
    }
    if (made.failed())
    {
        const int why = error;
        removeBelow (job.fd());
        ::unlinkat (rootFolder.fd(), draft.toRawUTF8(), AT_REMOVEDIR);
        job = {};
        error = why;
    }
    return made;
}

bool ArchiveStaging::readRecord()
{
    const auto lines = juce::StringArray::fromLines (readSmallFile (job.fd(), recordName));
    const auto valueOf = [&lines] (const juce::String& key)
    {
        for (const auto& line : lines)
            if (line.startsWith (key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return juce::String();
    };

    const auto phase = valueOf ("phase");
    if (phase == phaseText (Phase::staging))
        currentPhase = Phase::staging;
    else if (phase == phaseText (Phase::placing))
        currentPhase = Phase::placing;
    else if (phase == phaseText (Phase::takingBack))
        currentPhase = Phase::takingBack;
    else
        return false;

    interrupted = valueOf ("interrupted").getIntValue();
    juce::MemoryBlock reasonBytes;
    reasonBytes.loadFromHexString (valueOf ("reason"));
    takeBackReason = juce::String::fromUTF8 (static_cast<const char*> (reasonBytes.getData()), (int) reasonBytes.getSize());
    return true;
}

juce::Result ArchiveStaging::writeRecord()
{
    const auto reason = takeBackReason.toRawUTF8();
    const auto text = juce::String ("phase=") + phaseText (currentPhase) + "\ninterrupted=" + juce::String (interrupted)
                    + "\nreason=" + juce::String::toHexString (reason, (int) std::strlen (reason), 0)
                    + "\narchive=" + archive.getFileName().replaceCharacters ("\r\n", "  ") + "\n";

    // Replaced whole: a crash leaves the old record or the new one.
    const int out = ::openat (job.fd(), newRecordName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return failure (errno);
    bool written = writeAllTo (out, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (out) == 0;
    int why = written ? 0 : errno;
    if (::close (out) != 0 && written)
    {
        written = false;
        why = errno;
    }
    if (written && ::renameat (job.fd(), newRecordName, job.fd(), recordName) != 0)
    {
        written = false;
        why = errno;
    }
    if (! written)
    {
        ::unlinkat (job.fd(), newRecordName, 0);
        return failure (why);
    }
    return juce::Result::ok();
}

juce::Result ArchiveStaging::enter (Phase phase, const juce::String& why)
{
    currentPhase = phase;
    takeBackReason = why;
    return writeRecord();
}

ArchiveStaging::Outcome ArchiveStaging::write (int index, juce::InputStream& content, juce::int64 declaredSize,
                                               juce::uint32 declaredCrc, juce::String& why)
{
    const auto name = nameOf (index);
    const auto part = name + ".part";
    ::unlinkat (job.fd(), part.toRawUTF8(), 0);  // what a run that died while writing it left
    const int out = ::openat (job.fd(), part.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
    {
        error = errno;
        why = "cannot be written (" + SafeFiles::describeError (error) + ")";
        return Outcome::failed;
    }

    auto outcome = Outcome::written;
    juce::HeapBlock<char> piece (pieceBytes);
    juce::int64 total = 0;
    uLong crc = ::crc32 (0, Z_NULL, 0);
    while (outcome == Outcome::written)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            outcome = Outcome::stopped;
            break;
        }
        const int got = content.read (piece.get(), pieceBytes);
        if (got <= 0)
            break;
        if ((total += got) > declaredSize)
        {
            why = "it holds more than the " + juce::String (declaredSize) + " bytes it declares";
            outcome = Outcome::damaged;
        }
        else if (! writeAllTo (out, piece.get(), (size_t) got))
        {
            error = errno;
            outcome = Outcome::failed;
        }
        crc = ::crc32 (crc, reinterpret_cast<const Bytef*> (piece.get()), (uInt) got);
    }

    if (outcome == Outcome::written && total != declaredSize)
    {
        why = "cut short: " + juce::String (total) + " of the " + juce::String (declaredSize) + " bytes it declares";
        outcome = Outcome::damaged;
    }
    else if (outcome == Outcome::written && (juce::uint32) crc != declaredCrc)
    {
        why = "its content does not match its CRC";
        outcome = Outcome::damaged;
    }
    // Its way to the disk begins now and is waited for once every entry is staged (flush()):
    // a close never waits for one entry's flush while the job goes on.
    if (outcome == Outcome::written)
        ::sync_file_range (out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close (out) != 0 && outcome == Outcome::written)
    {
        error = errno;
        outcome = Outcome::failed;
    }
    if (outcome == Outcome::written && ::renameat (job.fd(), part.toRawUTF8(), job.fd(), name.toRawUTF8()) != 0)
    {
        error = errno;
        outcome = Outcome::failed;
    }

    if (outcome == Outcome::failed)
        why = "cannot be written (" + SafeFiles::describeError (error) + ")";
    if (outcome != Outcome::written)
        ::unlinkat (job.fd(), part.toRawUTF8(), 0);
    return outcome;
}

ArchiveStaging::Outcome ArchiveStaging::flush (const std::vector<int>& indices, juce::String& why)
{
    // One entry at a time, the thread's exit request seen between two: the writes began when
    // each was staged, so each wait is short (the first one waits for the disk's journal, the
    // rest mostly find their data there already).
    for (const auto index : indices)
    {
        if (juce::Thread::currentThreadShouldExit())
            return Outcome::stopped;
        const int staged = ::openat (job.fd(), nameOf (index).toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool flushed = staged >= 0 && ::fdatasync (staged) == 0;
        error = flushed ? 0 : errno;
        if (staged >= 0)
            ::close (staged);
        if (! flushed)
        {
            why = "cannot be written (" + SafeFiles::describeError (error) + ")";
            return Outcome::failed;
        }
    }
    return Outcome::written;
}

bool ArchiveStaging::isStaged (int index) const
{
    struct stat info {};
    return job.isOpen() && ::fstatat (job.fd(), nameOf (index).toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG (info.st_mode);
}

void ArchiveStaging::addToJournal (const juce::String& line)
{
    if (journalDescriptor < 0)
        journalDescriptor = ::openat (job.fd(), journalName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const auto text = line + "\n";
    if (journalDescriptor >= 0)
        writeAllTo (journalDescriptor, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::StringArray ArchiveStaging::journal() const
{
    auto lines = juce::StringArray::fromLines (readSmallFile (job.fd(), journalName));
    lines.removeEmptyStrings();
    return lines;
}

bool ArchiveStaging::removeStaged()
{
    for (const auto& name : namesIn (job.fd()))
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        if (name.rfind ("entry-", 0) == 0)
            ::unlinkat (job.fd(), name.c_str(), 0);
    }
    return true;
}

bool ArchiveStaging::finish()
{
    finished = true;
    if (journalDescriptor >= 0)
        ::close (std::exchange (journalDescriptor, -1));
    ::unlinkat (job.fd(), recordName, 0);
    if (! removeBelow (job.fd()))
        return false;
    ::unlinkat (rootFolder.fd(), jobName.toRawUTF8(), AT_REMOVEDIR);
    job = {};
    rootFolder = {};
    root.deleteFile();  // only when empty: another job may be using it
    return true;
}

bool ArchiveStaging::tidy (const juce::File& target, const juce::Array<juce::File>& archives)
{
    const auto root = rootIn (target);
    const auto rootFolder = OpenFolder::open (root);
    if (! rootFolder.isOpen())
        return true;

    std::set<juce::String> waitingJobs;
    for (const auto& archive : archives)
        if (const auto name = jobNameFor (archive); name.isNotEmpty())
            waitingJobs.insert (name);

    for (const auto& rawName : namesIn (rootFolder.fd()))
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const auto name = juce::String::fromUTF8 (rawName.c_str());
        if (name == waitingName || waitingJobs.count (name) > 0)
            continue;  // taken up by the next run for its archive
        if (! name.startsWith (jobPrefix) && isInUse (root.getChildFile (name)))
            continue;

        struct stat info {};
        if (::fstatat (rootFolder.fd(), rawName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (! S_ISDIR (info.st_mode))
        {
            ::unlinkat (rootFolder.fd(), rawName.c_str(), 0);
            continue;
        }
        const auto folder = rootFolder.child (name, false);
        if (! folder.isOpen() || lock (folder) != 0)
            continue;  // held by a run at work
        if (! removeBelow (folder.fd()))
            return false;
        ::unlinkat (rootFolder.fd(), rawName.c_str(), AT_REMOVEDIR);
    }
    root.deleteFile();  // only when empty
    return true;
}

bool ArchiveStaging::isInUse (const juce::File& stagingFolder)
{
    // "pack-<process id>-..." of earlier versions, and "new-<process id>-..." of a job being made.
    const auto name = stagingFolder.getFileName();
    if (! name.startsWith ("pack-") && ! name.startsWith ("new-"))
        return false;
    const auto process = name.fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("-", false, false);
    if (! process.containsOnly ("0123456789") || process.isEmpty())
        return false;
    const auto id = (pid_t) process.getLargeIntValue();
    return id > 0 && (::kill (id, 0) == 0 || errno == EPERM);
}
