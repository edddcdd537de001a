#include "framework/ArchiveStaging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <system_error>

namespace
{
/** Staging folders are "pack-<process id>-<random>". */
const juce::String stagingPrefix = "pack-";
constexpr int pieceBytes = 65536;

juce::String reasonFor (int errorNumber)
{
    return juce::String (std::error_code (errorNumber, std::generic_category()).message());
}

} // namespace

ArchiveStaging::ArchiveStaging (const juce::File& target) : root (rootIn (target))
{
}

ArchiveStaging::~ArchiveStaging()
{
    for (const auto& name : staged)
        ::unlinkat (staging.fd(), name.toRawUTF8(), 0);  // what was placed is no longer there
    staging = {};
    if (folderName.isNotEmpty())
        ::unlinkat (rootFolder.fd(), folderName.toRawUTF8(), AT_REMOVEDIR);
    rootFolder = {};
    root.deleteFile();  // only when empty: another job may be using it
}

juce::File ArchiveStaging::rootIn (const juce::File& target)
{
    return target.getChildFile (".staging");
}

juce::String ArchiveStaging::nameOf (int index)
{
    return "entry-" + juce::String (index);
}

juce::Result ArchiveStaging::create()
{
    const auto failure = [this] (int errorNumber)
    {
        error = errorNumber;
        return juce::Result::fail ("Cannot create a staging folder in " + root.getFullPathName() + " ("
                                   + reasonFor (errorNumber) + ")");
    };

    // A random name, made without replacing anything: two jobs of one process (the start-up
    // unpacker and a pack install) may stage at the same time, and one that ends removes the
    // root when it is empty, perhaps just after the other made it: then it is made again.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (! root.createDirectory())
            return failure (errno);
        rootFolder = OpenFolder::open (root);
        if (! rootFolder.isOpen() && rootFolder.error() != ENOENT)
            return failure (rootFolder.error());

        const auto name = stagingPrefix + juce::String ((int) ::getpid()) + "-"
                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        if (! rootFolder.isOpen() || ::mkdirat (rootFolder.fd(), name.toRawUTF8(), 0700) != 0)
        {
            if (! rootFolder.isOpen() || errno == EEXIST || errno == ENOENT)
                continue;
            return failure (errno);
        }
        folderName = name;
        staging = rootFolder.child (name, false);
        return staging.isOpen() ? juce::Result::ok() : failure (staging.error());
    }
    return failure (EEXIST);
}

ArchiveStaging::Outcome ArchiveStaging::write (int index, juce::InputStream& content, juce::int64 declaredSize,
                                               juce::uint32 declaredCrc, juce::String& why)
{
    const auto name = nameOf (index);
    const int out = ::openat (staging.fd(), name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
    {
        error = errno;
        why = "cannot be written (" + reasonFor (error) + ")";
        return Outcome::failed;
    }
    staged.push_back (name);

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
    if (outcome == Outcome::written && ::fsync (out) != 0)
    {
        error = errno;
        outcome = Outcome::failed;
    }
    if (::close (out) != 0 && outcome == Outcome::written)
    {
        error = errno;
        outcome = Outcome::failed;
    }

    if (outcome == Outcome::failed)
        why = "cannot be written (" + reasonFor (error) + ")";
    if (outcome != Outcome::written)
    {
        ::unlinkat (staging.fd(), name.toRawUTF8(), 0);
        staged.pop_back();
    }
    return outcome;
}

bool ArchiveStaging::isInUse (const juce::File& stagingFolder)
{
    const auto name = stagingFolder.getFileName();
    if (! name.startsWith (stagingPrefix))
        return false;
    const auto process = name.substring (stagingPrefix.length()).upToFirstOccurrenceOf ("-", false, false);
    if (! process.containsOnly ("0123456789") || process.isEmpty())
        return false;
    const auto id = (pid_t) process.getLargeIntValue();
    return id > 0 && (::kill (id, 0) == 0 || errno == EPERM);
}
