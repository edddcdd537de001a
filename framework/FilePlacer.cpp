#include "framework/FilePlacer.h"

#include "framework/SafeFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace
{
/** The longest name one folder entry may have on the file systems the data folders live on. */
constexpr int maxEntryBytes = 255;
constexpr int maxNumber = 100000;
} // namespace

juce::File FilePlacer::numbered (const juce::File& target, int number)
{
    if (number <= 1)
        return target;
    const auto extension = target.getFileExtension();
    const auto suffix = " (" + juce::String (number) + ")" + extension;
    auto stem = target.getFileNameWithoutExtension();
    const int room = maxEntryBytes - (int) suffix.getNumBytesAsUTF8();
    if ((int) stem.getNumBytesAsUTF8() > room)
        stem = SafeFiles::cutToByteLength (stem, room);
    return juce::File (target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString() + stem + suffix);
}

FilePlacer::Name& FilePlacer::nameOf (const juce::File& target)
{
    return names[target.getFullPathName()];
}

void FilePlacer::walkCopies (Name& name, const juce::File& target)
{
    // Once per name: the run of copies a move before this job (or another program) left.
    name.walked = true;
    for (int number = 1; number < maxNumber; ++number)
    {
        const auto copy = numbered (target, number);
        struct stat info;
        ++calls;
        if (::lstat (copy.getFullPathName().toRawUTF8(), &info) != 0)
        {
            name.nextNumber = juce::jmax (name.nextNumber, number);
            return;
        }
        if (S_ISREG (info.st_mode))
            name.copies[(juce::int64) info.st_size].unread.push_back (copy);
    }
    name.nextNumber = maxNumber;
}

std::string FilePlacer::digestOf (const juce::File& file)
{
    ++calls;
    // Read as any file of the data folder is: a plain file, without blocking. What cannot be
    // read that way matches nothing.
    if (const auto stream = SafeFiles::openPlainFile (file))
        return juce::MD5 (*stream).toHexString().toStdString();
    return "unreadable:" + file.getFullPathName().toStdString();
}

juce::File FilePlacer::sameContent (Name& name, const juce::File& source, juce::int64 size, std::string& digest)
{
    // Only copies of the same size can hold the same bytes: the rest are never read.
    const auto found = name.copies.find (size);
    if (found == name.copies.end())
        return {};

    auto& sameSize = found->second;
    for (const auto& copy : sameSize.unread)
        sameSize.byDigest.emplace (digestOf (copy), copy);
    sameSize.unread.clear();

    digest = digestOf (source);
    const auto [first, last] = sameSize.byDigest.equal_range (digest);
    for (auto match = first; match != last; ++match)
    {
        ++calls;
        if (SafeFiles::haveSameContent (match->second, source))
            return match->second;
    }
    return {};
}

juce::File FilePlacer::moveToFreeName (Name& name, const juce::File& source, const juce::File& target)
{
    const auto from = source.getFullPathName().toStdString();
    for (; name.nextNumber < maxNumber; ++name.nextNumber)
    {
        const auto candidate = numbered (target, name.nextNumber);
        // link() fails rather than replace anything, so a name taken between a look and the
        // move is never lost; the source goes only once the new name holds it.
        ++calls;
        if (::link (from.c_str(), candidate.getFullPathName().toRawUTF8()) == 0)
        {
            ::unlink (from.c_str());
            ++name.nextNumber;
            return candidate;
        }
        if (errno == EEXIST)
            continue;

        // Another file system, or one without hard links: copy to a free name, then remove
        // the original.
        ++calls;
        if (candidate.exists())
            continue;
        if (source.copyFileTo (candidate) && source.deleteFile())
        {
            ++name.nextNumber;
            return candidate;
        }
        return {};
    }
    return {};
}

bool FilePlacer::preconditionsHold (const juce::File& source, const juce::File& target)
{
    ++calls;
    return source.existsAsFile() && target != juce::File() && target.getParentDirectory().createDirectory();
}

juce::File FilePlacer::move (const juce::File& source, const juce::File& target)
{
    if (! preconditionsHold (source, target))
        return {};
    if (source == target)
        return target;
    return moveToFreeName (nameOf (target), source, target);
}

juce::File FilePlacer::place (const juce::File& source, const juce::File& target)
{
    if (! preconditionsHold (source, target))
        return {};
    if (source == target)
        return target;

    auto& name = nameOf (target);
    if (! name.walked)
        walkCopies (name, target);

    const auto size = source.getSize();
    std::string digest;
    if (const auto same = sameContent (name, source, size, digest); same != juce::File())
        return source.deleteFile() ? same : juce::File();

    const auto placed = moveToFreeName (name, source, target);
    if (placed != juce::File())
    {
        auto& sameSize = name.copies[size];
        if (digest.empty())
            sameSize.unread.push_back (placed);
        else
            sameSize.byDigest.emplace (digest, placed);
    }
    return placed;
}
