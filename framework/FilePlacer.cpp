#include "framework/FilePlacer.h"

#include "framework/SafeFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace
{
/** The longest name one folder entry may have on the file systems the data folders live on. */
constexpr int maxEntryBytes = 255;
constexpr int maxNumber = 100000;
constexpr size_t chunkBytes = 1 << 20;

bool isOneName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

/** A plain file of a folder opened for reading, never through a link and without blocking
    (a FIFO in its place would hold open() for good); closed with the object. */
struct PlainDescriptor
{
    PlainDescriptor (const OpenFolder& folder, const juce::String& name)
    {
        descriptor = ::openat (folder.fd(), name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (descriptor >= 0 && (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (descriptor);
            descriptor = -1;
        }
        size = (juce::int64) info.st_size;
    }
    ~PlainDescriptor()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
    PlainDescriptor (const PlainDescriptor&) = delete;
    PlainDescriptor& operator= (const PlainDescriptor&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** Up to numBytes from the position; fewer only where the file ends. */
    size_t read (char* destination, size_t numBytes)
    {
        size_t done = 0;
        while (done < numBytes)
        {
            const auto n = ::pread (descriptor, destination + done, numBytes - done, (off_t) (position + (juce::int64) done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        position += (juce::int64) done;
        return done;
    }

    int descriptor = -1;
    juce::int64 size = 0, position = 0;
};

/** A plain file read for its digest; it ends early when the thread is asked to exit. */
struct DigestStream final : public juce::InputStream
{
    explicit DigestStream (PlainDescriptor& plain) : file (plain) {}
    juce::int64 getTotalLength() override { return file.size; }
    bool isExhausted() override { return stopped || file.position >= file.size; }
    juce::int64 getPosition() override { return file.position; }
    bool setPosition (juce::int64) override { return false; }
    int read (void* destination, int maxBytes) override
    {
        if (juce::Thread::currentThreadShouldExit())
            stopped = true;
        return stopped ? 0 : (int) file.read (static_cast<char*> (destination), (size_t) juce::jmax (0, maxBytes));
    }
    PlainDescriptor& file;
    bool stopped = false;
};

/** Gives `file` the name `target` in the same folder, never replacing anything there. 0, or
    why not (an errno value: EEXIST when the name is taken). */
int renameWithoutReplacing (int folder, const char* file, const char* target)
{
    if (::renameat2 (folder, file, folder, target, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name first, then the first one goes.
    if (::linkat (folder, file, folder, target, 0) != 0)
        return errno;
    ::unlinkat (folder, file, 0);
    return 0;
}

} // namespace

bool writeAllTo (int descriptor, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        numBytes -= (size_t) written;
    }
    return true;
}

//==============================================================================
OpenFolder::~OpenFolder()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

OpenFolder::OpenFolder (OpenFolder&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), where (std::move (other.where)), id (std::move (other.id)),
      openError (other.openError)
{
}

OpenFolder& OpenFolder::operator= (OpenFolder&& other) noexcept
{
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = std::exchange (other.descriptor, -1);
        where = std::move (other.where);
        id = std::move (other.id);
        openError = other.openError;
    }
    return *this;
}

OpenFolder OpenFolder::fromDescriptor (int openedDescriptor, juce::File path, int error)
{
    OpenFolder folder;
    folder.where = std::move (path);
    folder.descriptor = openedDescriptor;
    folder.openError = openedDescriptor >= 0 ? 0 : error;
    struct stat info {};
    if (openedDescriptor >= 0 && ::fstat (openedDescriptor, &info) == 0)
        folder.id = juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);
    return folder;
}

OpenFolder OpenFolder::open (const juce::File& folder)
{
    const int opened = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fromDescriptor (opened, folder, errno);
}

OpenFolder OpenFolder::duplicate() const
{
    const int copy = isOpen() ? ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    return fromDescriptor (copy, where, isOpen() ? errno : openError);
}

OpenFolder OpenFolder::child (const juce::String& name, bool create, bool* made) const
{
    const juce::File path (where.getFullPathName() + juce::File::getSeparatorString() + name);
    if (made != nullptr)
        *made = false;
    if (! isOpen() || ! isOneName (name))
        return fromDescriptor (-1, path, isOpen() ? EINVAL : EBADF);

    for (bool mayCreate = create;; mayCreate = false)
    {
        const int opened = ::openat (descriptor, name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0 && errno == ENOTDIR)
        {
            // Told apart from a file in the way: the link is what the caller needs to know of.
            struct stat info {};
            if (::fstatat (descriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode))
                errno = ELOOP;
            else
                errno = ENOTDIR;
        }
        if (opened >= 0 || errno != ENOENT || ! mayCreate)
            return fromDescriptor (opened, path, errno);
        if (::mkdirat (descriptor, name.toRawUTF8(), 0755) == 0)
        {
            if (made != nullptr)
                *made = true;
        }
        else if (errno != EEXIST)
        {
            return fromDescriptor (-1, path, errno);
        }
    }
}

//==============================================================================
juce::String FilePlacer::numberedName (const juce::String& name, int number)
{
    if (number <= 1)
        return name;
    // Split as juce::File splits a name: the extension runs from the last dot.
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
    auto stem = dot >= 0 ? name.substring (0, dot) : name;
    const auto suffix = " (" + juce::String (number) + ")" + extension;
    const int room = maxEntryBytes - (int) suffix.getNumBytesAsUTF8();
    if ((int) stem.getNumBytesAsUTF8() > room)
        stem = SafeFiles::cutToByteLength (stem, room);
    return stem + suffix;
}

juce::File FilePlacer::numbered (const juce::File& target, int number)
{
    if (number <= 1)
        return target;
    return juce::File (target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString()
                       + numberedName (target.getFileName(), number));
}

FilePlacer::Name& FilePlacer::nameOf (const OpenFolder& folder, const juce::String& name)
{
    return names[folder.identity() + "/" + name];
}

juce::String FilePlacer::failed (int errorNumber)
{
    error = errorNumber;
    return {};
}

void FilePlacer::walkCopies (Name& name, const OpenFolder& folder, const juce::String& target)
{
    // Once per name: the run of copies a move before this job (or another program) left.
    name.walked = true;
    for (int number = 1; number < maxNumber; ++number)
    {
        const auto copy = numberedName (target, number);
        struct stat info;
        ++calls;
        if (::fstatat (folder.fd(), copy.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            name.nextNumber = juce::jmax (name.nextNumber, number);
            return;
        }
        if (S_ISREG (info.st_mode))
            name.copies[(juce::int64) info.st_size].unread.push_back (copy);
    }
    name.nextNumber = maxNumber;
}

std::string FilePlacer::digestOf (const OpenFolder& folder, const juce::String& file)
{
    ++calls;
    // Read as any file of the data folder is: a plain file, without blocking. What cannot be
    // read that way, or is left half-read because the job stops, matches nothing.
    const auto unreadable = "unreadable:" + folder.identity().toStdString() + "/" + file.toStdString();
    PlainDescriptor plain (folder, file);
    if (! plain.isOpen())
        return unreadable;
    DigestStream stream (plain);
    const auto digest = juce::MD5 (stream).toHexString().toStdString();
    return stream.stopped ? unreadable : digest;
}

namespace
{
/** True when both are plain files with the same bytes; given up (false) when the thread is
    asked to exit. */
bool haveSameBytes (const OpenFolder& firstFolder, const juce::String& first, const OpenFolder& secondFolder,
                    const juce::String& second)
{
    PlainDescriptor a (firstFolder, first), b (secondFolder, second);
    if (! a.isOpen() || ! b.isOpen() || a.size != b.size)
        return false;

    juce::HeapBlock<char> left (chunkBytes), right (chunkBytes);
    for (;;)
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const auto numA = a.read (left.get(), chunkBytes);
        const auto numB = b.read (right.get(), chunkBytes);
        if (numA != numB || std::memcmp (left.get(), right.get(), numA) != 0)
            return false;
        if (numA < chunkBytes)
            return true;
    }
}
} // namespace

juce::String FilePlacer::sameContent (Name& name, const OpenFolder& from, const juce::String& source, const OpenFolder& to,
                                      juce::int64 size, std::string& digest)
{
    // Only copies of the same size can hold the same bytes: the rest are never read.
    const auto found = name.copies.find (size);
    if (found == name.copies.end())
        return {};

    auto& sameSize = found->second;
    for (const auto& copy : sameSize.unread)
        sameSize.byDigest.emplace (digestOf (to, copy), copy);
    sameSize.unread.clear();

    digest = digestOf (from, source);
    const auto [first, last] = sameSize.byDigest.equal_range (digest);
    for (auto match = first; match != last; ++match)
    {
        ++calls;
        if (haveSameBytes (to, match->second, from, source))
            return match->second;
    }
    return {};
}

bool FilePlacer::copyTo (const OpenFolder& from, const juce::String& source, const OpenFolder& to, const juce::String& target)
{
    PlainDescriptor in (from, source);
    if (! in.isOpen())
        return false;
    const int out = ::openat (to.fd(), target.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return false;

    // A large file from another disk is copied a megabyte at a time, and a stop ends the copy.
    juce::HeapBlock<char> chunk (chunkBytes);
    bool written = true, stopped = false;
    for (auto got = in.read (chunk.get(), chunkBytes); written && got > 0; got = in.read (chunk.get(), chunkBytes))
    {
        stopped = juce::Thread::currentThreadShouldExit();
        written = ! stopped && writeAllTo (out, chunk.get(), got);
    }
    written = written && ::fsync (out) == 0;
    const int writeError = stopped ? ECANCELED : errno;
    written = ::close (out) == 0 && written;
    if (! written)
    {
        ::unlinkat (to.fd(), target.toRawUTF8(), 0);
        errno = writeError;
    }
    return written;
}

juce::String FilePlacer::moveToFreeName (Name& name, const OpenFolder& from, const juce::String& source, const OpenFolder& to,
                                         const juce::String& target)
{
    // The first free number after the ones known to be taken. A second name never replaces
    // anything (it fails on a taken one), so a name taken between a look and the move is never
    // lost; the source goes only once the new name holds it.
    const auto giveFreeName = [&] (const std::function<int (const char* candidate)>& tryName) -> juce::String
    {
        for (; name.nextNumber < maxNumber; ++name.nextNumber)
        {
            const auto candidate = numberedName (target, name.nextNumber);
            ++calls;
            if (const int result = tryName (candidate.toRawUTF8()); result != 0)
            {
                if (result == EEXIST)
                    continue;
                return failed (result);
            }
            ++name.nextNumber;
            return candidate;
        }
        return failed (EEXIST);
    };

    const auto linked = giveFreeName ([&] (const char* candidate)
    {
        return ::linkat (from.fd(), source.toRawUTF8(), to.fd(), candidate, 0) == 0 ? 0 : errno;
    });
    if (linked.isNotEmpty() || error == EEXIST)
    {
        if (linked.isNotEmpty())
            ::unlinkat (from.fd(), source.toRawUTF8(), 0);
        return linked;
    }

    // Another file system, or one without hard links: copied beside the target under a hidden
    // name first, then renamed, never over anything.
    const auto copy = ".placing-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    ++calls;
    if (! copyTo (from, source, to, copy))
        return failed (errno);
    const auto renamed = giveFreeName ([&] (const char* candidate)
    {
        return renameWithoutReplacing (to.fd(), copy.toRawUTF8(), candidate);
    });
    if (renamed.isEmpty())
        ::unlinkat (to.fd(), copy.toRawUTF8(), 0);
    else
        ::unlinkat (from.fd(), source.toRawUTF8(), 0);
    return renamed;
}

juce::int64 FilePlacer::plainFileSize (const OpenFolder& folder, const juce::String& file)
{
    struct stat info;
    ++calls;
    if (::fstatat (folder.fd(), file.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return -2;
    return S_ISREG (info.st_mode) ? (juce::int64) info.st_size : -1;
}

juce::String FilePlacer::moveOrPlace (const OpenFolder& from, const juce::String& source, const OpenFolder& to,
                                      const juce::String& target, Copies copies, bool* madeNew)
{
    if (madeNew != nullptr)
        *madeNew = false;
    if (! from.isOpen() || ! to.isOpen())
        return failed (from.isOpen() ? to.error() : from.error());
    if (! isOneName (source) || ! isOneName (target))
        return failed (EINVAL);
    const auto size = plainFileSize (from, source);
    if (size == -2)
        return failed (errno);
    if (from.identity() == to.identity() && source == target)
        return target;

    auto& name = nameOf (to, target);
    std::string digest;
    if (copies == Copies::compared)
    {
        if (! name.walked)
            walkCopies (name, to, target);
        if (const auto same = sameContent (name, from, source, to, size, digest); same.isNotEmpty())
            return ::unlinkat (from.fd(), source.toRawUTF8(), 0) == 0 ? same : failed (errno);
        // A comparison a stop cut short proves nothing: the file is not placed beside a copy
        // that may hold its bytes.
        if (juce::Thread::currentThreadShouldExit())
            return failed (ECANCELED);
    }

    const auto placed = moveToFreeName (name, from, source, to, target);
    if (placed.isEmpty())
        return placed;
    if (madeNew != nullptr)
        *madeNew = true;
    if (copies == Copies::compared)
    {
        auto& sameSize = name.copies[size];
        if (digest.empty())
            sameSize.unread.push_back (placed);
        else
            sameSize.byDigest.emplace (digest, placed);
    }
    return placed;
}

juce::File FilePlacer::moveOrPlace (const juce::File& source, const juce::File& target, Copies copies)
{
    ++calls;
    errno = 0;
    const bool ready = source.existsAsFile() && target != juce::File() && target.getParentDirectory().createDirectory();
    if (! ready)
    {
        failed (errno != 0 ? errno : ENOENT);
        return {};
    }
    if (source == target)
        return target;

    calls += 2;
    const auto from = OpenFolder::open (source.getParentDirectory());
    const auto to = OpenFolder::open (target.getParentDirectory());
    const auto placed = moveOrPlace (from, source.getFileName(), to, target.getFileName(), copies, nullptr);
    if (placed.isEmpty())
        return {};
    return juce::File (target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString() + placed);
}

juce::File FilePlacer::move (const juce::File& source, const juce::File& target)
{
    return moveOrPlace (source, target, Copies::ignored);
}

juce::File FilePlacer::place (const juce::File& source, const juce::File& target)
{
    return moveOrPlace (source, target, Copies::compared);
}

juce::String FilePlacer::place (const OpenFolder& from, const juce::String& sourceName, const OpenFolder& to,
                                const juce::String& name, bool* madeNew)
{
    return moveOrPlace (from, sourceName, to, name, Copies::compared, madeNew);
}
