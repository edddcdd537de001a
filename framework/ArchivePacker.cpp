#include "ArchivePacker.h"

#include "framework/ArchiveUnpacker.h"
#include "framework/SafeFiles.h"

#include <cerrno>

namespace ArchivePacker
{
namespace
{
/** The request to stop, asked until it is given and then remembered. */
class StopRequest
{
public:
    explicit StopRequest (const ShouldStop& ask) : shouldStop (ask) {}
    bool operator()()
    {
        if (! given && shouldStop)
            given = shouldStop();
        return given;
    }

private:
    const ShouldStop& shouldStop;
    bool given = false;
};

/** A file to pack, opened only when the archive's writer first reads it (so a folder of
    thousands of files holds one open at a time), whose reads fail once the packing is asked
    to stop: the writer then gives up on the archive at once, wherever it is in a large file. */
class PackedFile : public juce::InputStream
{
public:
    PackedFile (juce::File fileToPack, StopRequest& stop) : file (std::move (fileToPack)), stopRequest (stop) {}

    juce::int64 getTotalLength() override { return file.getSize(); }
    // Not exhausted while it cannot be opened: the writer then reads, fails and gives up.
    bool isExhausted() override { return open() != nullptr && in->isExhausted(); }
    juce::int64 getPosition() override { return in != nullptr ? in->getPosition() : 0; }
    bool setPosition (juce::int64 position) override { return open() != nullptr && in->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        if (stopRequest() || open() == nullptr)
            return -1;
        return in->read (destination, maxBytes);
    }

private:
    juce::InputStream* open()
    {
        if (in == nullptr && ! unopenable)
        {
            in = file.createInputStream();
            unopenable = in == nullptr;
        }
        return in.get();
    }

    const juce::File file;
    StopRequest& stopRequest;
    std::unique_ptr<juce::InputStream> in;
    bool unopenable = false;
};
} // namespace

Report pack (const juce::File& folder, const juce::File& archive, int compressionLevel, const ShouldStop& shouldStop)
{
    Report report;
    StopRequest askedToStop (shouldStop);
    const auto stopped = [&]
    {
        report.stopped = true;
        report.written = juce::Result::fail ("Stopped before " + archive.getFullPathName() + " was written");
        return report;
    };
    if (! folder.isDirectory() || archive.isAChildOf (folder))
    {
        report.written = juce::Result::fail ("Cannot pack " + folder.getFullPathName() + " into " + archive.getFullPathName());
        return report;
    }

    juce::ZipFile::Builder builder;
    for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
    {
        if (askedToStop())
            return stopped();
        const auto file = item.getFile();
        const auto path = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        // Only plain files: each is opened by name as it is packed, and a FIFO would hold it for good.
        const auto reason = file.isSymbolicLink()             ? juce::String ("symbolic link")
                          : ! SafeFiles::isPlainFile (file) ? juce::String ("not a plain file")
                                                            : ArchiveUnpacker::whyPathRefused (folder, path);
        if (reason.isNotEmpty())
        {
            report.skipped.add (path + " - " + reason);
            continue;
        }
        builder.addEntry (new PackedFile (file, askedToStop), compressionLevel, path, file.getLastModificationTime());
        ++report.filesPacked;
    }

    juce::TemporaryFile temporary (archive);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk() || ! builder.writeToStream (out, nullptr) || (out.flush(), out.getStatus().failed()))
        {
            // The temporary file goes with `temporary`; an older archive stays as it was.
            if (askedToStop())
                return stopped();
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
