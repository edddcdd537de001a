#include "library/PackInstaller.h"

#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"

#include <algorithm>
#include <cerrno>

namespace
{
const juce::StringArray contentFolders { "Presets", "Samples", "SampleBanks" };

juce::StringArray packFileTypes()
{
    juce::StringArray types { ".fx", ".txt" };
    types.addArray (audioFileExtensions);
    types.addArray (imageFileExtensions);
    return types;
}
} // namespace

PackInstaller::PackInstaller (juce::File dataRoot) : root (std::move (dataRoot))
{
}

PackInstaller& PackInstaller::whenEachEntry (ArchiveUnpacker::Progress watcher)
{
    progress = std::move (watcher);
    return *this;
}

ArchiveUnpacker PackInstaller::rules() const
{
    ArchiveUnpacker unpacker (root, { root.getChildFile ("Settings"), root.getChildFile ("Library"), root.getChildFile ("crashLog") });
    unpacker.onlyInto (contentFolders).onlyFileTypes (packFileTypes()).whenEachEntry (progress);
    unpacker.keepPresetNamesApart (contentFolders[0], { sharedPresetsFolder });
    return unpacker;
}

juce::Result PackInstaller::check (const juce::File& archive) const
{
    if (! archive.existsAsFile())
        return juce::Result::fail ("No archive: " + archive.getFullPathName());

    // The general rules (escapes, links, protected files) and what a pack may hold.
    const auto report = rules().check (archive);
    if (report.opened.failed())
        return report.opened;
    if (report.entries == 0)
        return juce::Result::fail ("Empty archive: " + archive.getFileName());
    return juce::Result::ok();
}

PackInstaller::Outcome PackInstaller::install (const juce::File& archive) const
{
    Outcome outcome;
    if (! archive.existsAsFile())
    {
        outcome.result = juce::Result::fail ("No archive: " + archive.getFullPathName());
        return outcome;
    }

    const auto report = rules().unpack (archive);
    if (report.isNotDone())
    {
        // Not the archive's fault: its job and the archive wait for the next start.
        keepForLater (archive);
        outcome.stopped = report.stopped;
        outcome.busy = report.busy;
        outcome.keptForLater = true;
        outcome.result = juce::Result::fail (report.opened.getErrorMessage() + "; kept to be installed at the next start");
        return outcome;
    }
    outcome.renamed = report.renamed;
    if (report.opened.failed())
        outcome.result = report.opened;
    else if (report.entries == 0)
        outcome.result = juce::Result::fail ("Empty archive: " + archive.getFileName());

    // One that waited for this start is done with now, installed or refused.
    if (archive.getParentDirectory() == waitingFolder())
    {
        archive.deleteFile();
        waitingFolder().deleteFile();  // only when empty
        stagingRoot().deleteFile();
    }
    return outcome;
}

juce::Array<juce::File> PackInstaller::waitingArchives() const
{
    auto archives = waitingFolder().findChildFiles (juce::File::findFiles, false, "*.zip");
    std::sort (archives.begin(), archives.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });
    return archives;
}

juce::File PackInstaller::keepForLater (const juce::File& archive) const
{
    if (archive.getParentDirectory() == waitingFolder() || ! archive.existsAsFile())
        return archive;
    // Moved within its disk, it keeps its job (see ArchiveStaging): the next start goes on with it.
    const auto kept = SafeFiles::moveWithoutReplacing (archive, waitingFolder().getChildFile (archive.getFileName()));
    if (kept == juce::File())
    {
        juce::Logger::writeToLog ("Cannot keep " + archive.getFullPathName() + " in " + waitingFolder().getFullPathName()
                                  + " (" + SafeFiles::describeError (errno) + ")");
        return archive;
    }
    return kept;
}

bool PackInstaller::tidyStaging() const
{
    // Jobs of the archives still waiting are taken up by their next install; so are those of
    // the archives the program unpacks at start-up, which wait directly in the data folder.
    auto waiting = waitingArchives();
    waiting.addArray (root.findChildFiles (juce::File::findFiles, false, "*.zip"));
    return ArchiveStaging::tidy (root, waiting);
}
