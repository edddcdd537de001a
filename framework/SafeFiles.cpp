#include "SafeFiles.h"

#include "framework/FilePlacer.h"
#include "framework/TreeReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

juce::String cutToByteLength (const juce::String& name, int maxBytes)
{
    if ((int) name.getNumBytesAsUTF8() <= maxBytes)
        return name;

    const auto dot = name.lastIndexOfChar ('.');
    auto extension = dot > 0 && name.length() - dot <= 8 ? name.substring (dot) : juce::String();
    if ((int) extension.getNumBytesAsUTF8() * 2 > maxBytes)
        extension.clear();
    const int room = maxBytes - (int) extension.getNumBytesAsUTF8();

    // Whole characters only: a cut inside a multi-byte one would leave broken UTF-8.
    juce::String stem;
    int bytes = 0;
    for (const auto c : name.dropLastCharacters (extension.length()))
    {
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > room)
            break;
        bytes += size;
        stem << juce::String::charToString (c);
    }
    return stem.trimEnd() + extension;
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

namespace
{
juce::Result failure (const juce::String& what, const juce::File& file)
{
    return juce::Result::fail (what + ": " + file.getFullPathName());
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

juce::Result writeStreamAtomically (const juce::File& target, juce::InputStream& source, Access access, juce::int64 maxBytes)
{
    if (target.isDirectory())
        return failure ("A folder is in the way", target);

    if (! target.getParentDirectory().createDirectory())
        return failure ("Cannot create the folder for", target);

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
        return failure ("Cannot create a temporary file for", target);

    bool written = true;
    juce::int64 total = 0;
    juce::HeapBlock<char> chunk (65536);
    while (written && ! source.isExhausted())
    {
        const int numRead = source.read (chunk.get(), 65536);
        if (numRead <= 0)
            break;
        total += numRead;
        written = (maxBytes < 0 || total <= maxBytes) && writeAll (descriptor, chunk.get(), (size_t) numRead);
    }
    written = written && ::fsync (descriptor) == 0;
    const bool closed = ::close (descriptor) == 0;

    if (! (written && closed))
    {
        temporary.deleteFile();
        return failure ("Cannot write", target);
    }

    // rename() replaces the target in one step; juce::File::moveFileTo deletes it first.
    if (::rename (temporaryPath, target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return failure ("Cannot replace", target);
    }

    return juce::Result::ok();
}

juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, Access access)
{
    juce::MemoryInputStream source (data, numBytes, false);
    return writeStreamAtomically (target, source, access);
}

juce::Result readValueTreeFile (const juce::File& file, juce::ValueTree& result, const TreeReader::Limits& limits)
{
    result = {};
    // An empty file holds nothing to lose: treat it as missing.
    if (! file.exists() || (file.existsAsFile() && file.getSize() == 0))
        return juce::Result::ok();
    if (file.existsAsFile() && (juce::uint64) file.getSize() > (juce::uint64) limits.maxBytes)
        return failure ("Larger than " + juce::String ((juce::uint64) limits.maxBytes) + " bytes, not read", file);

    juce::MemoryBlock content;
    if (file.isDirectory() || ! file.loadFileAsData (content))
        return failure ("Cannot read", file);

    juce::String error;
    result = TreeReader::read (content.getData(), content.getSize(), limits, &error);
    return result.isValid() ? juce::Result::ok() : failure ("Not a valid data file (" + error + ")", file);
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
