#pragma once

#include <juce_core/juce_core.h>

/** Unpacks a zip archive into one target folder and nowhere else. Entries that would leave
    the folder (absolute paths, "..", paths through symbolic links), entries that are
    symbolic links themselves and entries that would replace a protected file or anything
    inside a protected folder are refused; every other file is written through a temporary
    file, replacing what was there. */
class ArchiveUnpacker
{
public:
    struct Report
    {
        juce::Result opened = juce::Result::ok();
        int filesWritten = 0;
        juce::StringArray refused; // entry name, " - ", reason
    };

    ArchiveUnpacker (juce::File targetFolder, juce::Array<juce::File> protectedPlaces);

    Report unpack (const juce::File& archive) const;

    /** The rule archives are made and unpacked by: why an entry path relative to `folder` is
        refused (absolute, "..", outside the folder, through a symbolic link), empty when fine. */
    static juce::String whyPathRefused (const juce::File& folder, const juce::String& path);

    /** Applies the same rules to every entry without writing anything: `refused` lists
        what unpack() would refuse, `filesWritten` stays 0. */
    Report check (const juce::File& archive) const;

private:
    Report visitEntries (const juce::File& archive, bool write) const;
    juce::String whyRefused (const juce::ZipFile::ZipEntry& entry, const juce::String& path) const;
    bool isProtected (const juce::File& file) const;
    static bool leadsThroughLink (const juce::File& folder, const juce::File& file);

    juce::File target;
    juce::Array<juce::File> protectedPlaces;
};
