#pragma once

#include <juce_core/juce_core.h>

/** Unpacks a zip archive into one target folder and nowhere else. Entries that would leave
    the folder (absolute paths, "..", paths through symbolic links), entries that are
    symbolic links themselves and entries that would replace a protected file or anything
    inside a protected folder are refused; every other file is written through a temporary
    file, replacing what was there. Archives with more entries or bytes than the limits are
    refused whole. A thread asked to exit stops between entries. */
class ArchiveUnpacker
{
public:
    struct Report
    {
        juce::Result opened = juce::Result::ok();
        int filesWritten = 0;
        juce::StringArray refused; // entry name, " - ", reason
    };

    /** Archives beyond these are refused whole, before anything is written. Sizes are the
        ones the archive declares; an entry that unpacks to more than it declared is refused
        too, so a declared size cannot lie. */
    struct Limits
    {
        int maxEntries = 10000;
        juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
        /** Unpacked bytes per archive byte, above a few megabytes: what no real content
            reaches but a zip bomb always does. */
        juce::int64 maxExpansion = 100;
        juce::int64 expansionAppliesAbove = 16 << 20;
    };

    ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> protectedPlaces);
    ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> protectedPlaces, Limits limits);

    Report unpack (const juce::File& archive) const;

    /** The rule archives are made and unpacked by: why an entry path relative to `folder` is
        refused (absolute, "..", outside the folder, through a symbolic link), empty when fine. */
    static juce::String whyPathRefused (const juce::File& folder, const juce::String& path);

    /** Applies the same rules to every entry without writing anything: `refused` lists
        what unpack() would refuse, `filesWritten` stays 0. */
    Report check (const juce::File& archive) const;

private:
    Report visitEntries (const juce::File& archive, bool write) const;
    juce::Result checkSizes (const juce::ZipFile& zip, const juce::File& archive) const;
    juce::String whyRefused (const juce::ZipFile::ZipEntry& entry, const juce::String& path) const;
    bool isProtected (const juce::File& file) const;
    static bool leadsThroughLink (const juce::File& folder, const juce::File& file);

    juce::File target;
    juce::Array<juce::File> protectedPlaces;
    Limits limits;
};
