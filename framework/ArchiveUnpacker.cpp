#include "ArchiveUnpacker.h"
#include "SafeFiles.h"
#include "framework/Utf8Text.h"

ArchiveUnpacker::ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> places)
    : ArchiveUnpacker (std::move (targetFolder), std::move (places), Limits())
{
}

ArchiveUnpacker::ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> places, Limits archiveLimits)
    : target (std::move (targetFolder)), protectedPlaces (std::move (places)), limits (archiveLimits)
{
}

ArchiveUnpacker& ArchiveUnpacker::onlyInto (juce::StringArray subFolders)
{
    allowedFolders = std::move (subFolders);
    return *this;
}

ArchiveUnpacker& ArchiveUnpacker::onlyFileTypes (juce::StringArray extensions)
{
    allowedTypes = std::move (extensions);
    return *this;
}

juce::Result ArchiveUnpacker::checkSizes (const ArchiveEntries& entries, const juce::File& archive) const
{
    const auto refuse = [&] (const juce::String& why) { return juce::Result::fail ("Refused " + archive.getFileName() + ": " + why); };
    if (entries.size() > limits.maxEntries)
        return refuse (juce::String (entries.size()) + " entries, more than " + juce::String (limits.maxEntries));

    juce::int64 total = 0;
    for (int index = 0; index < entries.size(); ++index)
    {
        const auto size = entries[index].uncompressedSize;
        if (size > limits.maxEntryBytes)
            return refuse (entries[index].name + " unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxEntryBytes));
        if (size < 0 || (total += size) > limits.maxTotalBytes)
            return refuse ("it unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxTotalBytes));
    }
    if (total > limits.expansionAppliesAbove && total / juce::jmax ((juce::int64) 1, archive.getSize()) > limits.maxExpansion)
        return refuse ("it unpacks to " + juce::File::descriptionOfSizeInBytes (total) + " from "
                       + juce::File::descriptionOfSizeInBytes (archive.getSize()));
    return juce::Result::ok();
}

ArchiveUnpacker::Roots ArchiveUnpacker::resolveRoots() const
{
    const auto resolvedOr = [] (const juce::File& file)
    {
        const auto real = SafeFiles::resolved (file);
        return real == juce::File() ? file : real;
    };

    Roots roots;
    roots.target = resolvedOr (target);
    for (const auto& folder : allowedFolders)
        if (const auto place = target.getChildFile (folder); place.isDirectory())
            roots.folders[folder] = resolvedOr (place);
    for (const auto& place : protectedPlaces)
        roots.protectedPlaces.add (resolvedOr (place));
    return roots;
}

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

bool ArchiveUnpacker::isProtected (const ArchivePath& path, const Roots& roots) const
{
    // Judged by the names as written and by where they lead, so that no link the user made
    // (a content folder moved onto the settings, say) opens a protected place.
    const auto file = fileFor (path, roots);
    for (const auto& place : protectedPlaces)
        if (path.reaches (target, place))
            return true;
    for (const auto& place : roots.protectedPlaces)
        if (file == place || file.isAChildOf (place))
            return true;
    return false;
}

juce::String ArchiveUnpacker::whyPathRefused (const juce::File& folder, const juce::String& path)
{
    const auto judged = ArchivePath::of (Utf8Text::repaired (path));
    if (judged.isRefused())
        return judged.whyRefused();
    if (judged.leadsThroughLink (folder))
        return "leads through a symbolic link";
    return {};
}

juce::String ArchiveUnpacker::whyRefused (const ArchiveEntries::Entry& entry, const ArchivePath& path, const Roots& roots) const
{
    if (entry.isSymbolicLink)
        return "symbolic link";
    if (path.isRefused())
        return path.whyRefused();
    int rootComponents = 0;
    if (const auto& root = rootFor (path, roots, rootComponents); path.leadsThroughLink (root, rootComponents))
        return "leads through a symbolic link";
    const auto& parts = path.components();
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

ArchiveUnpacker::Report ArchiveUnpacker::visitEntries (const juce::File& archive, bool write) const
{
    Report report;
    ArchiveEntries entries (archive);
    report.entries = entries.size();
    if (report.opened = entries.status(); report.opened.failed())
        return report;
    if (entries.size() == 0 && archive.getSize() > 0)
    {
        report.opened = juce::Result::fail ("Not a readable zip archive: " + archive.getFullPathName());
        return report;
    }
    if (report.opened = checkSizes (entries, archive); report.opened.failed())
        return report;

    const auto roots = resolveRoots();
    FilePlacer placer;
    // The check after the last entry too: one cut short by the exit is not written.
    for (int index = 0; index <= entries.size(); ++index)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            report.opened = juce::Result::fail ("Stopped unpacking " + archive.getFileName());
            report.stopped = true;
            break;
        }
        if (index == entries.size())
            break;

        const auto& entry = entries[index];
        if (entry.name.isEmpty())
            continue;

        const auto path = ArchivePath::of (entry.name);
        if (const auto reason = whyRefused (entry, path, roots); reason.isNotEmpty())
        {
            report.refused.add (entry.name + " - " + reason);
            continue;
        }
        if (! write)
            continue;

        const auto file = fileFor (path, roots);
        if (path.isFolder())
        {
            file.createDirectory();
            continue;
        }

        const auto stream = entries.openStream (index);
        const auto written = stream != nullptr ? writeEntry (*stream, file, entry.uncompressedSize, report, entry.name, placer)
                                               : juce::Result::fail ("unreadable entry");
        if (written.wasOk())
            ++report.filesWritten;
        else
            report.refused.add (entry.name + " - " + written.getErrorMessage());
    }

    return report;
}

juce::Result ArchiveUnpacker::writeEntry (juce::InputStream& stream, const juce::File& file, juce::int64 size,
                                          Report& report, const juce::String& entryName, FilePlacer& placer) const
{
    if (file.isDirectory())
        return juce::Result::fail ("a folder is in the way");

    // Written complete under a hidden name first, then moved beside whatever holds the name.
    // The hidden name is short, so that an entry whose name is near the file system's limit of
    // 255 bytes still has one.
    const auto unpacked = file.getParentDirectory().getChildFile (
        ".unpacked-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    if (const auto written = SafeFiles::writeStreamAtomically (unpacked, stream, SafeFiles::Access::normal, size,
                                                                  SafeFiles::WhenAskedToExit::stop);
        written.failed())
        return written;

    const auto placed = placer.place (unpacked, file);
    if (placed == juce::File())
    {
        unpacked.deleteFile();
        return juce::Result::fail ("cannot be placed");
    }
    if (placed != file)
        report.keptBeside.add (entryName + " -> " + placed.getFileName());
    return juce::Result::ok();
}
