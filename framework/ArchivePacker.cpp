#include "ArchivePacker.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/SafeFiles.h"

#include <cerrno>

namespace ArchivePacker
{
Report pack (const juce::File& folder, const juce::File& archive, int compressionLevel)
{
    Report report;
    if (! folder.isDirectory() || archive.isAChildOf (folder))
    {
        report.written = juce::Result::fail ("Cannot pack " + folder.getFullPathName() + " into " + archive.getFullPathName());
        return report;
    }

    juce::ZipFile::Builder builder;
    for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
    {
        const auto file = item.getFile();
        const auto path = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        // Only plain files: the builder opens each by name, and a FIFO would hold it for good.
        const auto reason = file.isSymbolicLink()             ? juce::String ("symbolic link")
                          : ! SafeFiles::isPlainFile (file) ? juce::String ("not a plain file")
                                                            : ArchiveUnpacker::whyPathRefused (folder, path);
        if (reason.isNotEmpty())
        {
            report.skipped.add (path + " - " + reason);
            continue;
        }
        builder.addFile (file, compressionLevel, path);
        ++report.filesPacked;
    }

    juce::TemporaryFile temporary (archive);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk() || ! builder.writeToStream (out, nullptr) || (out.flush(), out.getStatus().failed()))
        {
            const auto why = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("a file it holds cannot be read");
            report.written = juce::Result::fail ("Could not write " + archive.getFullPathName() + " (" + why + ")");
            return report;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        report.written = juce::Result::fail ("Could not replace " + archive.getFullPathName() + " ("
                                             + SafeFiles::describeError (errno) + ")");
    return report;
}
} // namespace ArchivePacker
