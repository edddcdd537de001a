#include "framework/ArchivePlacer.h"

#include "framework/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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

OpenFolder ArchivePlacer::reach (const juce::File& root, const juce::StringArray& folders, int count, bool create,
                                 int* reached)
{
    if (reached != nullptr)
        *reached = -1;  // not even the root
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
            if (reached != nullptr)
                *reached = i;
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
    if (journalLine)
        journalLine (lineFor (record));
    made.push_back (std::move (record));
}

namespace
{
juce::String hexOf (const juce::String& text)
{
    return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
}

juce::String textOf (const juce::String& hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}
} // namespace

juce::String ArchivePlacer::lineFor (const Made& record)
{
    // Names may hold any character but "/" and NUL: each text is written as its bytes in hex.
    return juce::String (record.isFolder ? "D" : "F") + " " + juce::String ((juce::uint64) record.device) + " "
         + juce::String ((juce::uint64) record.inode) + " " + hexOf (record.root.getFullPathName()) + " "
         + hexOf (record.folders.joinIntoString ("/")) + " " + hexOf (record.name);
}

bool ArchivePlacer::fromLine (const juce::String& line, Made& record)
{
    const auto fields = juce::StringArray::fromTokens (line, " ", "");
    if (fields.size() != 6 || (fields[0] != "D" && fields[0] != "F"))
        return false;
    record.isFolder = fields[0] == "D";
    record.device = (dev_t) fields[1].getLargeIntValue();
    record.inode = (ino_t) fields[2].getLargeIntValue();
    record.root = juce::File (textOf (fields[3]));
    const auto folders = textOf (fields[4]);
    record.folders = folders.isEmpty() ? juce::StringArray() : juce::StringArray::fromTokens (folders, "/", "");
    record.name = textOf (fields[5]);
    return juce::File::isAbsolutePath (record.root.getFullPathName()) && record.name.isNotEmpty();
}

void ArchivePlacer::takeBackAlso (const juce::StringArray& journalLines)
{
    // Older first: they are taken back after this run's own, newest first as ever.
    std::vector<Made> earlier;
    for (const auto& line : journalLines)
        if (Made record; fromLine (line, record))
            earlier.push_back (std::move (record));
    made.insert (made.begin(), earlier.begin(), earlier.end());
}

juce::Result ArchivePlacer::failure (const Spot& spot, int errorNumber)
{
    error = errorNumber;
    const auto reason = errorNumber == ELOOP ? juce::String ("leads through a symbolic link")
                                             : SafeFiles::describeError (errorNumber);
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

ArchivePlacer::TakenBack ArchivePlacer::takeBack()
{
    TakenBack result;
    for (const auto& record : made)
        ++(record.isFolder ? result.folders : result.files);
    while (! made.empty())
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            result.stopped = true;
            return result;
        }
        const auto record = made.back();
        made.pop_back();
        takeBack (record, result);
    }
    return result;
}

void ArchivePlacer::takeBack (const Made& record, TakenBack& result)
{
    const auto movedAway = [&] (const juce::File& folderThatWent)
    {
        ++(record.isFolder ? result.foldersMovedAway : result.filesMovedAway);
        result.movedFolders.addIfNotAlreadyThere (folderThatWent.getFullPathName());
    };
    const auto takenBack = [&] { ++(record.isFolder ? result.foldersTakenBack : result.filesTakenBack); };

    int reached = 0;
    const auto folder = reach (record.root, record.folders, record.folders.size(), false, &reached);
    if (! folder.isOpen())
    {
        // A folder on its way is no longer one it can pass (moved or removed, perhaps a link
        // put in its place): what it placed there went with that folder.
        auto place = record.root.getFullPathName();
        for (int i = 0; i <= reached; ++i)
            place << "/" << record.folders[i];
        return movedAway (juce::File (place));
    }

    struct stat info {};
    if (::fstatat (folder.fd(), record.name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return takenBack();  // gone already
    const auto path = folder.path().getFullPathName() + "/" + record.name;
    if (info.st_dev != record.device || info.st_ino != record.inode)
        return movedAway (juce::File (path));  // something else has its name now
    if (::unlinkat (folder.fd(), record.name.toRawUTF8(), record.isFolder ? AT_REMOVEDIR : 0) == 0)
        return takenBack();

    // A folder the user put something in meanwhile (or that holds a file that stays) stays, with it.
    auto& left = record.isFolder ? result.foldersLeft : result.remaining;
    if (left.isEmpty())
        (record.isFolder ? result.firstFolderError : result.firstError) = errno;
    left.add (path);
}
