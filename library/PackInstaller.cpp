#include "library/PackInstaller.h"

#include "framework/FilePlacer.h"
#include "framework/SharedConstants.h"

#include <signal.h>
#include <unistd.h>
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

juce::String joinedLines (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n");
}

/** Staging folders are "pack-<process id>-...". */
const juce::String stagingPrefix = "pack-";

juce::String stagingNameOfThisProcess()
{
    return stagingPrefix + juce::String ((int) ::getpid()) + "-";
}

/** True when the staging folder belongs to a process that still runs. */
bool isInUse (const juce::File& staging)
{
    const auto name = staging.getFileName();
    if (! name.startsWith (stagingPrefix))
        return false;
    const auto process = name.substring (stagingPrefix.length()).upToFirstOccurrenceOf ("-", false, false);
    if (! process.containsOnly ("0123456789") || process.isEmpty())
        return false;
    const auto id = (pid_t) process.getLargeIntValue();
    return id > 0 && (::kill (id, 0) == 0 || errno == EPERM);
}
} // namespace

PackInstaller::PackInstaller (juce::File dataRoot) : root (std::move (dataRoot))
{
}

ArchiveUnpacker PackInstaller::rulesFor (const juce::File& folder, juce::Array<juce::File> protectedPlaces)
{
    ArchiveUnpacker rules (folder, std::move (protectedPlaces));
    rules.onlyInto (contentFolders).onlyFileTypes (packFileTypes());
    return rules;
}

juce::Result PackInstaller::check (const juce::File& archive) const
{
    if (! archive.existsAsFile())
        return juce::Result::fail ("No archive: " + archive.getFullPathName());

    // The general rules (escapes, links, protected files) and what a pack may hold.
    const auto rules = rulesFor (root, { root.getChildFile ("Settings"), root.getChildFile ("Library"),
                                         root.getChildFile ("crashLog"), stagingRoot() });
    const auto report = rules.check (archive);
    if (report.opened.failed())
        return report.opened;
    if (report.entries == 0)
        return juce::Result::fail ("Empty archive: " + archive.getFileName());
    return report.refused.isEmpty() ? juce::Result::ok() : juce::Result::fail (joinedLines (report.refused));
}

juce::Result PackInstaller::install (const juce::File& archive) const
{
    if (const auto checked = check (archive); checked.failed())
        return checked;

    const auto staging = stagingRoot().getNonexistentChildFile (stagingNameOfThisProcess(), "", false);
    if (! staging.createDirectory())
        return juce::Result::fail ("Cannot create the staging folder " + staging.getFullPathName());

    const auto report = rulesFor (staging, {}).unpack (archive);
    auto result = report.opened;
    if (result.wasOk() && ! report.refused.isEmpty())
        result = juce::Result::fail (joinedLines (report.refused));
    if (result.wasOk())
        result = moveIntoPlace (staging);

    staging.deleteRecursively();
    stagingRoot().deleteFile();  // only when empty: another install may be using it
    return result;
}

void PackInstaller::tidyStaging() const
{
    for (const auto& leftover : stagingRoot().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (! isInUse (leftover))
            leftover.deleteRecursively (false);
    stagingRoot().deleteFile();  // only when empty
}

juce::Result PackInstaller::moveIntoPlace (const juce::File& staging) const
{
    // One placer for the whole pack: each name's copies are looked up once.
    FilePlacer placer;
    for (const auto& entry : juce::RangedDirectoryIterator (staging, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto staged = entry.getFile();
        const auto target = root.getChildFile (staged.getRelativePathFrom (staging));
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return juce::Result::fail ("Cannot install " + target.getFullPathName());

        // Nothing the user has is replaced: a file of that name with other content stays and
        // the pack's goes beside it ("name (2).ext"); the same content is not copied twice.
        if (placer.place (staged, target) == juce::File())
            return juce::Result::fail ("Cannot install " + target.getFullPathName());
    }
    return juce::Result::ok();
}
