#include "framework/ArchiveEntries.h"

#include "framework/SafeFiles.h"
#include "framework/Utf8Text.h"

namespace
{
juce::uint16 le16 (const char* bytes) { return juce::ByteOrder::littleEndianShort (bytes); }
juce::uint32 le32 (const char* bytes) { return juce::ByteOrder::littleEndianInt (bytes); }

constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr int directoryEntryBytes = 46;

int readAt (juce::InputStream& input, juce::int64 position, char* destination, int count)
{
    return input.setPosition (position) ? input.read (destination, count) : 0;
}

juce::uint32 intAt (juce::InputStream& input, juce::int64 position)
{
    char bytes[4];
    return readAt (input, position, bytes, 4) == 4 ? le32 (bytes) : 0;
}

/** The end record as found, with what its fields say of the zip64 form. */
struct EndRecord
{
    juce::int64 directoryStart = -1;  // -1 when there is no end record
    int declared = 0;
    bool zip64 = false;
};

constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;
constexpr juce::uint32 zip64EndSignature = 0x06064b50;
constexpr juce::uint32 farField = 0xffffffff;  // "see the zip64 record" in a 32-bit field
constexpr juce::uint16 farCount = 0xffff;       // the same in a 16-bit field

juce::int64 int64At (juce::InputStream& input, juce::int64 position)
{
    char bytes[8];
    return readAt (input, position, bytes, 8) == 8 ? (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes) : -1;
}

/** The entry count the zip64 end record declares, through the locator just before the end
    record; -1 when there is none to read. */
juce::int64 zip64EntryCount (juce::InputStream& input, juce::int64 endRecordAt)
{
    if (endRecordAt < 20 || intAt (input, endRecordAt - 20) != zip64LocatorSignature)
        return -1;
    const auto recordAt = int64At (input, endRecordAt - 12);
    if (recordAt < 0 || intAt (input, recordAt) != zip64EndSignature)
        return -1;
    return int64At (input, recordAt + 32);
}

/** Where the central directory starts and how many entries it declares, found exactly as
    juce::ZipFile finds them (its backward search over the last megabyte, 22 bytes at a time,
    and its repair of an offset that points past the first entry's signature), so that the
    same archive gives the same list; the searched bytes are read once, not once a step. */
EndRecord findCentralDirectory (juce::InputStream& input)
{
    const auto total = input.getTotalLength();
    const auto lowest = juce::jmax ((juce::int64) 0, total - 1048576);
    const auto first = juce::jmax ((juce::int64) 0, lowest - 22);
    juce::MemoryBlock tail;
    input.setPosition (first);
    input.readIntoMemoryBlock (tail, (ssize_t) (total - first));
    const auto copyAt = [&] (juce::int64 position, char* destination, int count)
    {
        const auto from = position - first;
        const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, (juce::int64) tail.getSize() - from);
        if (available > 0)
            std::memcpy (destination, static_cast<const char*> (tail.getData()) + from, (size_t) available);
        return available;
    };

    char buffer[32] = {};
    auto pos = total;
    while (pos > lowest)
    {
        pos = juce::jmax ((juce::int64) 0, pos - 22);
        std::memcpy (buffer + 22, buffer, 4);
        if (copyAt (pos, buffer, 22) != 22)
            return {};

        for (int i = 0; i < 22; ++i)
        {
            if (le32 (buffer + i) != endOfDirectorySignature)
                continue;
            copyAt (pos + i, buffer, 22);  // a short read leaves the rest of the buffer as it was
            EndRecord record;
            record.declared = le16 (buffer + 10);
            auto offset = (juce::int64) le32 (buffer + 16);
            if (offset >= 4 && intAt (input, offset) != directoryEntrySignature
                && intAt (input, offset - 4) == directoryEntrySignature)
                offset -= 4;
            record.directoryStart = offset;

            const auto zip64Count = zip64EntryCount (input, pos + i);
            record.zip64 = zip64Count >= 0 || le32 (buffer + 12) == farField || le32 (buffer + 16) == farField;
            if (zip64Count >= 0)
                record.declared = (int) juce::jmin (zip64Count, (juce::int64) std::numeric_limits<int>::max());
            return record;
        }
    }
    return {};
}

/** An entry whose size or place only its zip64 extra field holds. */
bool needsZip64 (const char* header)
{
    return le32 (header + 20) == farField || le32 (header + 24) == farField || le16 (header + 34) == farCount
        || le32 (header + 42) == farField;
}

juce::String entriesText (int count)
{
    return juce::String (count) + (count == 1 ? " entry" : " entries");
}
} // namespace

ArchiveEntries::Directory ArchiveEntries::readDirectory (juce::InputStream& archive, int maxNames)
{
    Directory directory;
    const auto end = findCentralDirectory (archive);
    const auto start = end.directoryStart;
    const auto total = archive.getTotalLength();
    directory.declared = end.declared;
    directory.zip64 = end.zip64;
    directory.found = start >= 0;
    if (start < 0 || start >= total)
        return directory;

    // Entry by entry with the same bounds as ZipFile, which reads the directory in one block,
    // and on past the declared ones while entries follow: the count must be the true one.
    const auto size = total - start;
    juce::int64 pos = 0;
    char header[directoryEntryBytes];
    while (pos + directoryEntryBytes <= size)
    {
        archive.setPosition (start + pos);
        if (archive.read (header, directoryEntryBytes) != directoryEntryBytes || le32 (header) != directoryEntrySignature)
            break;
        const auto nameBytes = (int) le16 (header + 28);
        if (pos + directoryEntryBytes + nameBytes > size)
            break;
        directory.zip64 = directory.zip64 || needsZip64 (header);
        if (directory.present < std::min (directory.declared, maxNames))
        {
            std::string name ((size_t) nameBytes, '\0');
            if (archive.read (name.data(), nameBytes) != nameBytes)
                break;
            directory.entries.push_back ({ std::move (name), le32 (header + 16) });
        }
        ++directory.present;
        pos += directoryEntryBytes + nameBytes + le16 (header + 30) + le16 (header + 32);
    }
    return directory;
}

namespace
{
/** The archive for ZipFile, each stream opened as a plain file (SafeFiles::openPlainFile), so
    that a FIFO put in the archive's place between two opens cannot hold the reader. */
struct PlainFileSource final : public juce::InputSource
{
    explicit PlainFileSource (juce::File archive) : file (std::move (archive)) {}
    juce::InputStream* createInputStream() override { return SafeFiles::openPlainFile (file).release(); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return file.hashCode64(); }
    const juce::File file;
};
} // namespace

ArchiveEntries::ArchiveEntries (const juce::File& archive, int maxEntries)
{
    juce::String whyNot;
    const auto in = SafeFiles::openPlainFile (archive, -1, &whyNot);
    if (in == nullptr)
    {
        result = juce::Result::fail (whyNot + ": " + archive.getFullPathName());
        return;
    }

    // Buffered: the directory is read entry by entry, a few dozen bytes at a time.
    juce::BufferedInputStream buffered (*in, 1 << 16);
    const auto directory = readDirectory (buffered, maxEntries);
    const auto refuse = [&] (bool& flag, const juce::String& why)
    {
        flag = true;
        result = juce::Result::fail ("Refused " + archive.getFileName() + ": " + why);
    };
    // The count first: past the limit, how the rest reads does not matter.
    if (directory.count() > maxEntries)
        refuse (tooMany, "too many entries (" + juce::String (directory.count()) + ", at most " + juce::String (maxEntries) + ")");
    else if (directory.zip64)
        refuse (zip64, "it uses the zip64 format, which is not supported");
    else if (directory.disagreesWithEndRecord())
        refuse (countMismatch, "its directory holds " + entriesText (directory.present) + " where its end record declares "
                                   + juce::String (directory.declared) + " (a damaged archive)");
    if (result.failed())
        return;
    const auto& rawEntries = directory.entries;
    if (rawEntries.empty())
        return;  // nothing for ZipFile to find either

    zip = std::make_unique<juce::ZipFile> (new PlainFileSource (archive));
    const auto disagreement = juce::Result::fail ("Refused " + archive.getFileName() + ": its entry list does not read the same twice");
    if ((int) rawEntries.size() != zip->getNumEntries())
    {
        result = disagreement;
        return;
    }

    entries.reserve (rawEntries.size());
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto& raw = rawEntries[(size_t) i].name;
        const auto* entry = zip->getEntry (i);
        // ZipFile's copy holds the same bytes up to the first NUL (it copies them verbatim).
        if (raw.substr (0, raw.find ('\0')) != entry->filename.toRawUTF8())
        {
            entries.clear();
            result = disagreement;
            return;
        }
        entries.push_back ({ Utf8Text::fromBytes (raw.data(), raw.size()), entry->uncompressedSize, rawEntries[(size_t) i].crc,
                             entry->isSymbolicLink, raw.find ('\0') != std::string::npos });
    }
}

std::unique_ptr<juce::InputStream> ArchiveEntries::openStream (int index)
{
    return std::unique_ptr<juce::InputStream> (zip != nullptr ? zip->createStreamForEntry (index) : nullptr);
}
