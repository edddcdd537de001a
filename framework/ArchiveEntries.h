#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>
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
    entry's content is read from the same place, for the unpacker to check what it unpacks.

    ZipFile reads only the 32-bit fields of the zip format: an archive that needs the zip64
    records (an end record of that form, or an entry whose size or place lies in them) would be
    read as other sizes and places than it holds. Such an archive is refused as what it is,
    after its entry count: more entries than a caller takes is the truer reason when both hold. */
class ArchiveEntries
{
public:
    struct Entry
    {
        juce::String name;  // repaired from the raw bytes; judge it with ArchivePath
        juce::int64 uncompressedSize = 0;
        juce::uint32 crc = 0;  // of the content, as the archive's directory declares it
        bool isSymbolicLink = false;
        bool nameHasNul = false;  // the raw name holds a NUL byte, which no file name may
    };

    /** Reads the archive's entries; one that declares or holds more than `maxEntries` is
        refused before any of them is listed. */
    explicit ArchiveEntries (const juce::File& archive, int maxEntries = std::numeric_limits<int>::max());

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
        std::vector<RawEntry> entries;  // as many as the end record declares (and readDirectory was asked for), at most, in ZipFile's order
        int declared = 0;               // how many entries the end record declares (its zip64 form's count, when it has one)
        int present = 0;                // how many the directory holds, beyond the declared ones too
        bool found = false;             // an end record was found
        bool zip64 = false;             // the end record or an entry needs the zip64 fields

        /** The larger of the declared and the present count: what a limit is judged by. */
        int count() const noexcept { return std::max (declared, present); }

        /** The directory holds more or fewer entries than its end record declares: an archive
            cut or spliced, of which ZipFile would list only a part. */
        bool disagreesWithEndRecord() const noexcept { return found && present != declared; }
    };

    /** Reads the names of the first `maxNames` entries at most; counts them all. */
    static Directory readDirectory (juce::InputStream& archive, int maxNames = std::numeric_limits<int>::max());

    /** True when the archive was refused because its directory and its end record disagree. */
    bool directoryDisagreesWithEndRecord() const noexcept { return countMismatch; }

    /** True when the archive was refused because it needs the zip64 fields. */
    bool usesZip64() const noexcept { return zip64; }

    /** True when the archive was refused for more entries than the caller takes. */
    bool hasTooManyEntries() const noexcept { return tooMany; }

private:
    std::unique_ptr<juce::ZipFile> zip;  // opened only when there are entries
    std::vector<Entry> entries;
    juce::Result result = juce::Result::ok();
    bool countMismatch = false;
    bool zip64 = false;
    bool tooMany = false;
};
