#include "SafeFiles.h"

#include "framework/FilePlacer.h"
#include "framework/TreeReader.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace SafeFiles
{
namespace
{
/** How much of a file's name its temporary files carry. */
constexpr int temporaryStemBytes = 64;
} // namespace

juce::String legalFileNameSegment (const juce::String& name)
{
    auto legal = juce::File::createLegalFileName (name.removeCharacters ("/\\"))
                     .removeCharacters (juce::String::charToString (0))
                     .trim();

    // Leading dots would make ".." or hidden files, a leading "~" a home folder to JUCE's file
    // functions; trailing dots and spaces are not portable.
    while (legal.startsWithChar ('.') || legal.startsWithChar ('~'))
        legal = legal.substring (1).trimStart();
    legal = cutToByteLength (legal, maxNameBytes);
    while (legal.endsWithChar ('.') || legal.endsWithChar (' '))
        legal = legal.dropLastCharacters (1);

    return legal;
}

namespace
{
/** The longest run of whole characters from the start of the text that fits in maxBytes of
    UTF-8: a cut inside a multi-byte character would leave broken UTF-8. */
juce::String wholeCharactersWithin (const juce::String& text, int maxBytes)
{
    juce::String start;
    int bytes = 0;
    for (const auto c : text)
    {
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        start << juce::String::charToString (c);
    }
    return start;
}
} // namespace

juce::String cutToByteLength (const juce::String& name, int maxBytes)
{
    if ((int) name.getNumBytesAsUTF8() <= maxBytes)
        return name;

    const auto dot = name.lastIndexOfChar ('.');
    auto extension = dot > 0 && name.length() - dot <= 8 ? name.substring (dot) : juce::String();
    if ((int) extension.getNumBytesAsUTF8() * 2 > maxBytes)
        extension.clear();
    const int room = maxBytes - (int) extension.getNumBytesAsUTF8();
    return wholeCharactersWithin (name.dropLastCharacters (extension.length()), room).trimEnd() + extension;
}

namespace
{
/** What a segment marks its codes and its digest with: a character legalFileNameSegment never
    keeps, so no name that stood as itself before holds one. */
constexpr juce::juce_wchar codeMark = '#';

/** Bytes of a cut segment's start: with the mark and the digest it is longer than
    maxNameBytes (a multi-byte character at the cut leaves at most 3 bytes unused). */
constexpr int cutStartBytes = maxNameBytes - 10;
constexpr int digestDigits = 32;

/** The character that "#" and these two hex digits stand for at that place of a segment, or 0
    when they stand for none: a "." only at the start, where it would hide the file. */
juce::juce_wchar codedCharacter (juce::juce_wchar high, juce::juce_wchar low, bool atStart)
{
    const int h = juce::CharacterFunctions::getHexDigitValue (high), l = juce::CharacterFunctions::getHexDigitValue (low);
    if (h < 0 || l < 0)
        return 0;
    const auto c = (juce::juce_wchar) (h * 16 + l);
    return c == codeMark || c == '/' || c == '\\' || (c == '.' && atStart) ? c : 0;
}

std::u32string charactersOf (const juce::String& text)
{
    std::u32string characters;
    for (const auto c : text)
        characters.push_back ((char32_t) c);
    return characters;
}
} // namespace

juce::String fileNameSegmentFor (const juce::String& name)
{
    const auto characters = charactersOf (name);
    juce::String segment;
    segment.preallocateBytes (name.getNumBytesAsUTF8() + 16);
    for (size_t i = 0; i < characters.size(); ++i)
    {
        const auto c = (juce::juce_wchar) characters[i];
        const bool atStart = i == 0;
        // A "#" is written as a code only where it would read as one: "Bass #1" stands.
        const bool readsAsCode = c == codeMark && i + 2 < characters.size()
                                 && codedCharacter ((juce::juce_wchar) characters[i + 1], (juce::juce_wchar) characters[i + 2], atStart) != 0;
        if (c == '/' || c == '\\' || (c == '.' && atStart) || readsAsCode)
            segment << juce::String::charToString (codeMark) << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        else
            segment << juce::String::charToString (c);
    }

    if ((int) segment.getNumBytesAsUTF8() <= maxNameBytes)
        return segment;

    // Too long to stand: its start and a digest of the whole name, which tells it from every
    // other name that starts the same way (case ignored, as names are matched).
    const auto lowerCase = name.toLowerCase();
    const juce::SHA256 digest (lowerCase.toRawUTF8(), lowerCase.getNumBytesAsUTF8());
    return wholeCharactersWithin (segment, cutStartBytes) + juce::String::charToString (codeMark)
           + digest.toHexString().substring (0, digestDigits);
}

juce::String nameOfFileNameSegment (const juce::String& segment)
{
    const auto characters = charactersOf (segment);
    juce::String name;
    name.preallocateBytes (segment.getNumBytesAsUTF8());
    for (size_t i = 0; i < characters.size(); ++i)
    {
        const auto c = (juce::juce_wchar) characters[i];
        if (c == codeMark && i + 2 < characters.size())
        {
            if (const auto coded = codedCharacter ((juce::juce_wchar) characters[i + 1], (juce::juce_wchar) characters[i + 2], i == 0))
            {
                name << juce::String::charToString (coded);
                i += 2;
                continue;
            }
        }
        name << juce::String::charToString (c);
    }
    return name;
}

bool isCutFileNameSegment (const juce::String& segment)
{
    return (int) segment.getNumBytesAsUTF8() > maxNameBytes;
}

juce::File childOf (const juce::File& folder, const juce::String& segment)
{
    if (folder == juce::File() || segment.isEmpty() || segment == "." || segment == ".."
        || segment.containsChar (juce::File::getSeparatorChar()))
        return {};
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + segment);
}

juce::File moveWithoutReplacing (const juce::File& source, const juce::File& target)
{
    return FilePlacer().move (source, target);
}

juce::File placeWithoutReplacing (const juce::File& source, const juce::File& target)
{
    return FilePlacer().place (source, target);
}

namespace
{
/** The path with every link resolved; a missing tail is kept as it is written. */
std::string resolvedPath (const juce::File& file)
{
    juce::StringArray missing;
    for (auto part = file; ! part.getFullPathName().isEmpty(); part = part.getParentDirectory())
    {
        if (char* real = ::realpath (part.getFullPathName().toRawUTF8(), nullptr))
        {
            std::string path (real);
            ::free (real);
            for (int i = missing.size(); --i >= 0;)
                path += "/" + missing[i].toStdString();
            return path;
        }
        if (part.isRoot())
            break;
        missing.add (part.getFileName());
    }
    return {};
}
} // namespace

juce::File resolved (const juce::File& file)
{
    const auto path = resolvedPath (file);
    return path.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (path.c_str()));
}

bool resolvesInside (const juce::File& folder, const juce::File& file)
{
    const auto inner = resolvedPath (folder), outer = resolvedPath (file);
    return ! inner.empty() && outer.size() > inner.size() + 1 && outer.compare (0, inner.size(), inner) == 0
        && outer[inner.size()] == '/';
}

Stamp stampOf (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return { (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
             (juce::uint64) info.st_ino };
}

juce::String describeError (int error)
{
    char buffer[256] {};
    return juce::String::fromUTF8 (strerror_r (error, buffer, sizeof (buffer)));
}

namespace
{
juce::Result failure (const juce::String& what, const juce::File& file)
{
    return juce::Result::fail (what + ": " + file.getFullPathName());
}

/** A failure of a system call, with the reason it gave. */
juce::Result failure (const juce::String& what, const juce::File& file, int error)
{
    return failure (what + " (" + describeError (error) + ")", file);
}

/** What a file that is not a plain one is, for messages. */
juce::String notPlainFile (mode_t mode)
{
    const auto kind = S_ISDIR (mode) ? "a folder" : S_ISSOCK (mode) ? "a socket" : S_ISFIFO (mode) ? "a FIFO"
                    : S_ISCHR (mode) || S_ISBLK (mode) ? "a device" : "another kind of file";
    return juce::String ("Not a plain file (") + kind + "), not read";
}

/** Only a folder is in the way of a file: rename() replaces anything else. */
bool isFolder (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool writeAll (int descriptor, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        numBytes -= (size_t) written;
    }
    return true;
}
} // namespace

juce::Result writeStreamAtomically (const juce::File& target, juce::InputStream& source, Access access, juce::int64 maxBytes,
                                    WhenAskedToExit whenAskedToExit)
{
    // Not juce::File::isDirectory(), which takes a socket or a block device for a folder.
    if (isFolder (target))
        return failure ("A folder is in the way", target);

    if (const auto folder = target.getParentDirectory().createDirectory(); folder.failed())
        return failure ("Cannot create the folder for (" + folder.getErrorMessage() + ")", target);

    // Named after the target, but short: a name near the file system's limit of 255 bytes
    // still gets its temporary file.
    const auto temporary = target.getParentDirectory()
                               .getNonexistentChildFile ("." + cutToByteLength (target.getFileName(), temporaryStemBytes) + ".tmp",
                                                         "", false);
    const auto temporaryPath = temporary.getFullPathName().toRawUTF8();

    // Created with its final permissions, so the content is never readable by others.
    const mode_t mode = access == Access::ownerOnly ? 0600 : 0644;
    const int descriptor = ::open (temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        return failure ("Cannot create a temporary file for", target, errno);

    bool written = true;
    int writeError = 0;
    juce::int64 total = 0;
    juce::HeapBlock<char> chunk (65536);
    while (written && ! source.isExhausted())
    {
        const int numRead = source.read (chunk.get(), 65536);
        if (numRead <= 0)
            break;
        total += numRead;
        const bool withinLimit = maxBytes < 0 || total <= maxBytes;
        if (withinLimit && ! writeAll (descriptor, chunk.get(), (size_t) numRead))
            writeError = errno;
        written = withinLimit && writeError == 0
               && ! (whenAskedToExit == WhenAskedToExit::stop && juce::Thread::currentThreadShouldExit());
    }
    if (written && ::fsync (descriptor) != 0)
    {
        written = false;
        writeError = errno;
    }
    if (::close (descriptor) != 0 && writeError == 0)
    {
        written = false;
        writeError = errno;
    }

    if (! written)
    {
        temporary.deleteFile();
        return writeError != 0 ? failure ("Cannot write", target, writeError) : failure ("Cannot write", target);
    }

    // rename() replaces the target in one step; juce::File::moveFileTo deletes it first.
    if (::rename (temporaryPath, target.getFullPathName().toRawUTF8()) != 0)
    {
        const int renameError = errno;
        temporary.deleteFile();
        return failure ("Cannot replace", target, renameError);
    }

    return juce::Result::ok();
}

juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, Access access)
{
    juce::MemoryInputStream source (data, numBytes, false);
    return writeStreamAtomically (target, source, access);
}

namespace
{
/** A descriptor open for reading on a plain file of at most maxBytes (when not negative), with
    its size; -1 and the reason otherwise. Opened without blocking, since open() on a FIFO
    waits for a writer that may never come, and judged on what was opened, not on the name. */
int openPlain (const juce::File& file, juce::int64 maxBytes, juce::int64& size, juce::String& why)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
    {
        // A socket cannot be opened at all (ENXIO): say what it is, not only that.
        const int error = errno;
        struct stat named {};
        why = error == ENXIO && ::stat (file.getFullPathName().toRawUTF8(), &named) == 0 && ! S_ISREG (named.st_mode)
                  ? notPlainFile (named.st_mode)
                  : "Cannot open (" + describeError (error) + ")";
        return -1;
    }
    struct stat info {};
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0)
        why = notPlainFile (info.st_mode);
    else if (maxBytes >= 0 && (juce::int64) info.st_size > maxBytes)
        why = "Larger than " + juce::String (maxBytes) + " bytes, not read";
    else
    {
        // A plain file never blocks; the flag is cleared only so the descriptor behaves as usual.
        ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
        size = (juce::int64) info.st_size;
        return descriptor;
    }
    ::close (descriptor);
    return -1;
}

/** Reads up to numBytes at the offset; fewer only where the file ends (it shrank). */
size_t readAt (int descriptor, void* destination, size_t numBytes, juce::int64 offset)
{
    size_t done = 0;
    while (done < numBytes)
    {
        const auto n = ::pread (descriptor, static_cast<char*> (destination) + done, numBytes - done, (off_t) offset + (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    return done;
}

/** A plain file read through its descriptor, never past the size it had when it was opened. */
class PlainFileStream final : public juce::InputStream
{
public:
    PlainFileStream (int openDescriptor, juce::int64 size) : descriptor (openDescriptor), length (size) {}
    ~PlainFileStream() override { ::close (descriptor); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return position == newPosition;
    }

    int read (void* destination, int maxBytesToRead) override
    {
        const auto wanted = (size_t) juce::jlimit ((juce::int64) 0, length - position, (juce::int64) maxBytesToRead);
        const auto done = readAt (descriptor, destination, wanted, position);
        position += (juce::int64) done;
        if (done < wanted)
            length = position;  // the file shrank: it ends here now
        return (int) done;
    }

private:
    const int descriptor;
    juce::int64 length, position = 0;
};

constexpr size_t readChunkBytes = 1 << 20;
} // namespace

std::unique_ptr<juce::InputStream> openPlainFile (const juce::File& file, juce::int64 maxBytes, juce::String* whyNot)
{
    juce::int64 size = 0;
    juce::String why;
    const int descriptor = openPlain (file, maxBytes, size, why);
    if (descriptor < 0)
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return {};
    }
    return std::make_unique<PlainFileStream> (descriptor, size);
}

ReadResult ReadResult::stoppedReading (const juce::File& file)
{
    return { failure ("Stopped reading", file), true };
}

ReadResult readPlainFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content, WhenAskedToExit whenAskedToExit)
{
    content.reset();
    juce::int64 size = 0;
    juce::String why;
    const auto limit = juce::jmin ((juce::uint64) maxBytes, (juce::uint64) std::numeric_limits<juce::int64>::max());
    const int descriptor = openPlain (file, (juce::int64) limit, size, why);
    if (descriptor < 0)
        return ReadResult (failure (why, file));
    const auto closeFile = juce::ScopeGuard { [descriptor] { ::close (descriptor); } };

    content.setSize ((size_t) size);
    size_t done = 0;
    while (done < content.getSize())
    {
        if (whenAskedToExit == WhenAskedToExit::stop && juce::Thread::currentThreadShouldExit())
        {
            content.reset();
            return ReadResult::stoppedReading (file);
        }
        const auto wanted = juce::jmin (readChunkBytes, content.getSize() - done);
        const auto got = readAt (descriptor, static_cast<char*> (content.getData()) + done, wanted, (juce::int64) done);
        done += got;
        if (got < wanted)
            break;  // the file shrank meanwhile: what was read is all there is
    }
    content.setSize (done);
    return ReadResult (juce::Result::ok());
}

bool isPlainFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool haveSameContent (const juce::File& first, const juce::File& second)
{
    const auto a = openPlainFile (first), b = openPlainFile (second);
    if (a == nullptr || b == nullptr || a->getTotalLength() != b->getTotalLength())
        return false;

    juce::HeapBlock<char> left (readChunkBytes), right (readChunkBytes);
    while (! a->isExhausted())
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        const int numA = a->read (left.get(), (int) readChunkBytes);
        const int numB = b->read (right.get(), (int) readChunkBytes);
        if (numA != numB || std::memcmp (left.get(), right.get(), (size_t) numA) != 0)
            return false;
        if (numA == 0)
            break;
    }
    return b->isExhausted();
}

ReadResult readValueTreeFile (const juce::File& file, juce::ValueTree& result, const TreeReader::Limits& limits,
                              WhenAskedToExit whenAskedToExit)
{
    result = {};
    if (! file.exists())
        return ReadResult (juce::Result::ok());

    juce::MemoryBlock content;
    if (const auto read = readPlainFile (file, limits.maxBytes, content, whenAskedToExit); read.failed())
        return read;
    // An empty file holds nothing to lose: treat it as missing.
    if (content.isEmpty())
        return ReadResult (juce::Result::ok());

    juce::String error;
    bool stopped = false;
    TreeReader::ShouldStop askedToExit;
    if (whenAskedToExit == WhenAskedToExit::stop)
        askedToExit = [] { return juce::Thread::currentThreadShouldExit(); };
    result = TreeReader::read (content.getData(), content.getSize(), limits, &error, askedToExit, stopped);
    if (stopped)
        return ReadResult::stoppedReading (file);
    return ReadResult (result.isValid() ? juce::Result::ok() : failure ("Not a valid data file (" + error + ")", file));
}

std::optional<juce::MemoryBlock> serialiseWithin (const juce::ValueTree& tree, const TreeReader::Limits& limits,
                                                  juce::String& error)
{
    juce::MemoryOutputStream stream (16384);
    tree.writeToStream (stream);
    // The reader's own test: what it would refuse at the next start is never written.
    if (tree.isValid() && ! TreeReader::read (stream.getData(), stream.getDataSize(), limits, &error).isValid())
        return std::nullopt;
    return stream.getMemoryBlock();
}

juce::Result writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree,
                                 const TreeReader::Limits& limits, Access access)
{
    juce::String error;
    const auto bytes = serialiseWithin (tree, limits, error);
    if (! bytes)
        return failure ("Beyond what its reader takes (" + error + "), not written", target);
    return writeFileAtomically (target, bytes->getData(), bytes->getSize(), access);
}

namespace
{
juce::var cutText (const juce::var& value, int maxLength)
{
    if (value.isString() && value.toString().length() > maxLength)
        return value.toString().substring (0, maxLength);
    return value;
}

int mergeAtDepth (juce::ValueTree target, const juce::ValueTree& source, const RecordLimits& limits, int depth)
{
    int leftOut = 0;
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        if (name.toString().length() > limits.maxNameLength
            || (! target.hasProperty (name) && target.getNumProperties() >= limits.maxProperties))
        {
            ++leftOut;
            continue;
        }
        target.setProperty (name, cutText (source.getProperty (name), limits.maxTextLength), nullptr);
    }

    for (const auto& child : source)
    {
        target.removeChild (target.getChildWithName (child.getType()), nullptr);
        if (depth >= limits.maxDepth || target.getNumChildren() >= limits.maxChildren
            || child.getType().toString().length() > limits.maxNameLength)
        {
            ++leftOut;
            continue;
        }
        juce::ValueTree copy (child.getType());
        leftOut += mergeAtDepth (copy, child, limits, depth + 1);
        target.appendChild (copy, nullptr);
    }
    return leftOut;
}
} // namespace

int mergeWithinLimits (juce::ValueTree target, const juce::ValueTree& source, const RecordLimits& limits)
{
    return target.isValid() && source.isValid() ? mergeAtDepth (target, source, limits, 1) : 0;
}
} // namespace SafeFiles
