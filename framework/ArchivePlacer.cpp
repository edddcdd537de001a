#include "framework/ArchivePlacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

const OpenFolder& ArchivePlacer::rootFolder (const juce::File& root)
{
    auto& folder = roots[root.getFullPathName()];
    if (! folder.isOpen())
    {
        root.createDirectory();  // the folder the caller chose, wherever the user put it
        folder = OpenFolder::open (root);
    }
    return folder;
}

OpenFolder ArchivePlacer::reach (const juce::File& root, const juce::StringArray& folders, int count, bool create)
{
    const auto& base = rootFolder (root);
    if (! base.isOpen())
    {
        error = base.error();
        return {};
    }

    // Each step from the folder above, never through a link; only the last one stays open.
    OpenFolder current;
    for (int i = 0; i < count; ++i)
    {
        bool madeIt = false;
        auto next = (i == 0 ? base : current).child (folders[i], create, &madeIt);
        if (! next.isOpen())
        {
            error = next.error();
            return {};
        }
        if (madeIt)
            remember (root, folders, i, i == 0 ? base : current, folders[i], true);
        current = std::move (next);
    }
    return count == 0 ? base.duplicate() : std::move (current);
}

void ArchivePlacer::remember (const juce::File& root, const juce::StringArray& folders, int count, const OpenFolder& in,
                              const juce::String& name, bool isFolder)
{
    struct stat info {};
    if (::fstatat (in.fd(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    Made record { root, {}, name, isFolder, info.st_dev, info.st_ino };
    for (int i = 0; i < count; ++i)
        record.folders.add (folders[i]);
    made.push_back (std::move (record));
}

juce::Result ArchivePlacer::failure (const Spot& spot, int errorNumber)
{
    error = errorNumber;
    const auto reason = errorNumber == ELOOP ? juce::String ("leads through a symbolic link")
                                             : juce::String (std::error_code (errorNumber, std::generic_category()).message());
    return juce::Result::fail ("cannot be placed in " + spot.root.getFullPathName() + "/" + spot.folders.joinIntoString ("/")
                               + " (" + reason + ")");
}

juce::Result ArchivePlacer::makeFolders (const Spot& spot)
{
    const auto folder = reach (spot.root, spot.folders, spot.folders.size(), true);
    return folder.isOpen() ? juce::Result::ok() : failure (spot, error);
}

juce::Result ArchivePlacer::place (const OpenFolder& staging, const juce::String& stagedName, const Spot& spot,
                                   juce::String& placedName)
{
    const auto folder = reach (spot.root, spot.folders, spot.folders.size(), true);
    if (! folder.isOpen())
        return failure (spot, error);

    bool madeNew = false;
    placedName = placer.place (staging, stagedName, folder, spot.name, &madeNew);
    if (placedName.isEmpty())
        return failure (spot, placer.lastError());
    if (madeNew)
        remember (spot.root, spot.folders, spot.folders.size(), folder, placedName, false);
    return juce::Result::ok();
}

void ArchivePlacer::takeBack()
{
    for (auto record = made.rbegin(); record != made.rend(); ++record)
    {
        const auto folder = reach (record->root, record->folders, record->folders.size(), false);
        struct stat info {};
        if (! folder.isOpen() || ::fstatat (folder.fd(), record->name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || info.st_dev != record->device || info.st_ino != record->inode)
            continue;
        ::unlinkat (folder.fd(), record->name.toRawUTF8(), record->isFolder ? AT_REMOVEDIR : 0);
    }
    made.clear();
}
