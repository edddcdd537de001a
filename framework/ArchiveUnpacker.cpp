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

juce::Result ArchiveUnpacker::checkSizes (const juce::ZipFile& zip, const juce::File& archive) const
{
    const auto refuse = [&] (const juce::String& why) { return juce::Result::fail ("Refused " + archive.getFileName() + ": " + why); };
    if (zip.getNumEntries() > limits.maxEntries)
        return refuse (juce::String (zip.getNumEntries()) + " entries, more than " + juce::String (limits.maxEntries));

    juce::int64 total = 0;
    for (int index = 0; index < zip.getNumEntries(); ++index)
    {
        const auto* entry = zip.getEntry (index);
        const auto size = entry->uncompressedSize;
        if (size > limits.maxEntryBytes)
            return refuse (entry->filename + " unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxEntryBytes));
        if (size < 0 || (total += size) > limits.maxTotalBytes)
            return refuse ("it unpacks to more than " + juce::File::descriptionOfSizeInBytes (limits.maxTotalBytes));
    }
    if (total > limits.expansionAppliesAbove && total / juce::jmax ((juce::int64) 1, archive.getSize()) > limits.maxExpansion)
        return refuse ("it unpacks to " + juce::File::descriptionOfSizeInBytes (total) + " from "
                       + juce::File::descriptionOfSizeInBytes (archive.getSize()));
    return juce::Result::ok();
}

bool ArchiveUnpacker::isProtected (const juce::File& file) const
{
    for (const auto& place : protectedPlaces)
        if (file == place || file.isAChildOf (place))
            return true;
    return false;
}

bool ArchiveUnpacker::leadsThroughLink (const juce::File& folder, const juce::File& file)
{
    for (auto part = file; part != folder && part.isAChildOf (folder); part = part.getParentDirectory())
        if (part.isSymbolicLink())
            return true;
    return folder.isSymbolicLink();
}

juce::String ArchiveUnpacker::whyPathRefused (const juce::File& folder, const juce::String& path)
{
    const auto parts = juce::StringArray::fromTokens (path, "/", "");
    if (path.startsWithChar ('/') || parts.contains (".."))
        return "leaves the target folder";

    const auto file = folder.getChildFile (path);
    if (! file.isAChildOf (folder))
        return "leaves the target folder";
    if (leadsThroughLink (folder, file))
        return "leads through a symbolic link";
    return {};
}

juce::String ArchiveUnpacker::whyRefused (const juce::ZipFile::ZipEntry& entry, const juce::String& path) const
{
    if (entry.isSymbolicLink)
        return "symbolic link";
    if (const auto reason = whyPathRefused (target, path); reason.isNotEmpty())
        return reason;
    if (! allowedFolders.isEmpty()
        && (! path.containsChar ('/') || ! allowedFolders.contains (path.upToFirstOccurrenceOf ("/", false, false))))
        return "outside the folders an archive may fill";
    if (isProtected (target.getChildFile (path)))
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
    juce::ZipFile zip (archive);
    if (zip.getNumEntries() == 0 && archive.getSize() > 0)
    {
        report.opened = juce::Result::fail ("Not a readable zip archive: " + archive.getFullPathName());
        return report;
    }
    if (report.opened = checkSizes (zip, archive); report.opened.failed())
        return report;

    for (int index = 0; index < zip.getNumEntries(); ++index)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            report.opened = juce::Result::fail ("Stopped unpacking " + archive.getFileName());
            break;
        }

        const auto* entry = zip.getEntry (index);
        const auto name = Utf8Text::repaired (entry->filename); // names are raw bytes of the archive
        const auto path = name.replaceCharacter ('\\', '/');
        if (path.isEmpty())
            continue;

        if (const auto reason = whyRefused (*entry, path); reason.isNotEmpty())
        {
            report.refused.add (name + " - " + reason);
            continue;
        }
        if (! write)
            continue;

        const auto file = target.getChildFile (path);
        if (path.endsWithChar ('/'))
        {
            file.createDirectory();
            continue;
        }

        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
        const auto written = stream != nullptr ? writeEntry (*stream, file, entry->uncompressedSize, report, entry->filename)
                                               : juce::Result::fail ("unreadable entry");
        if (written.wasOk())
            ++report.filesWritten;
        else
            report.refused.add (name + " - " + written.getErrorMessage());
    }

    return report;
}

juce::Result ArchiveUnpacker::writeEntry (juce::InputStream& stream, const juce::File& file, juce::int64 size,
                                          Report& report, const juce::String& entryName) const
{
    if (file.isDirectory())
        return juce::Result::fail ("a folder is in the way");

    // Written complete under a hidden name first, then moved beside whatever holds the name.
    const auto unpacked = file.getParentDirectory().getNonexistentChildFile ("." + file.getFileName(), ".unpacked", false);
    if (const auto written = SafeFiles::writeStreamAtomically (unpacked, stream, SafeFiles::Access::normal, size);
        written.failed())
        return written;

    const auto placed = SafeFiles::placeWithoutReplacing (unpacked, file);
    if (placed == juce::File())
    {
        unpacked.deleteFile();
        return juce::Result::fail ("cannot be placed");
    }
    if (placed != file)
        report.keptBeside.add (entryName + " -> " + placed.getFileName());
    return juce::Result::ok();
}
