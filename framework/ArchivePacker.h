#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Packs the files below a folder into a zip archive, by the same path rules as
    ArchiveUnpacker: symbolic links and anything reached through one are left out, so an
    archive only ever holds files that lie inside the folder, under paths relative to it. The
    archive is written through a temporary file and replaces an older one only when complete. */
namespace ArchivePacker
{
struct Report
{
    juce::Result written = juce::Result::ok();
    int filesPacked = 0;
    juce::StringArray skipped; // relative path, " - ", reason
    /** Asked to stop before it was done: nothing was written, an older archive is kept. */
    bool stopped = false;
};

/** Asked between the folder's entries and every 4 KB of a file while it is compressed, so a
    folder of any size stops packing within milliseconds of the request. */
using ShouldStop = std::function<bool()>;

Report pack (const juce::File& folder, const juce::File& archive, int compressionLevel = 9,
             const ShouldStop& shouldStop = {});
} // namespace ArchivePacker
