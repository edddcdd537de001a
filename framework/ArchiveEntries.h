#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The entries of a zip archive, each named from the raw bytes the archive stores.

    juce::ZipFile copies an entry's name bytes into a juce::String unchecked, and JUCE's string
    functions trust those bytes: a name ending in the lead byte of a longer sequence makes them
    read past the end, and a NUL byte cuts the name short. So the names are read a second time,
    as bytes, from the archive's central directory (found the way ZipFile finds it) and each is
    repaired (Utf8Text: invalid sequences and NUL become U+FFFD) before any code sees it. The
    two readings must agree on the entries and on each name as far as ZipFile's copy goes, and
    the directory must hold exactly the entries its end record declares (ZipFile lists what it
    finds and says nothing of the rest); otherwise the archive is refused. Nothing here uses ZipFile's own names. The CRC of each
    entry's content is read from the same place, for the unpacker to check what it unpacks. */
class ArchiveEntries
{
public:
    struct Entry
    {
        juce::String name;  // repaired from the raw bytes; judge it with ArchivePath
        juce::int64 uncompressedSize = 0;
        juce::uint32 crc = 0;  // of the content, as the archive's directory declares it
        bool isSymbolicLink = false;
    };

    explicit ArchiveEntries (const juce::File& archive);

    /** Fails when the archive cannot be opened or its two readings disagree. */
    const juce::Result& status() const noexcept { return result; }

    int size() const noexcept { return (int) entries.size(); }
    const Entry& operator[] (int index) const { return entries[(size_t) index]; }

    /** The entry's content as the archive holds it, or null when it cannot be read. Nothing
        here checks it: compare its length and CRC with what the entry declares. */
    std::unique_ptr<juce::InputStream> openStream (int index);

    /** What the archive's central directory says of one entry, read as bytes. */
    struct RawEntry
    {
        std::string name;
        juce::uint32 crc = 0;
    };

    /** A zip archive's central directory, read as bytes. */
    struct Directory
    {
        std::vector<RawEntry> entries;  // as many as the end record declares, at most, in ZipFile's order
        int declared = 0;               // how many entries the end record declares
        int present = 0;                // how many the directory holds, beyond the declared ones too
        bool found = false;             // an end record was found

        /** The directory holds more or fewer entries than its end record declares: an archive
            cut or spliced, of which ZipFile would list only a part. */
        bool disagreesWithEndRecord() const noexcept { return found && present != declared; }
    };

    static Directory readDirectory (juce::InputStream& archive);

    /** True when the archive was refused because its directory and its end record disagree. */
    bool directoryDisagreesWithEndRecord() const noexcept { return countMismatch; }

private:
    std::unique_ptr<juce::ZipFile> zip;  // opened only when there are entries
    std::vector<Entry> entries;
    juce::Result result = juce::Result::ok();
    bool countMismatch = false;
};
