#include "framework/ArchiveEntries.h"

#include "framework/Utf8Text.h"

namespace
{
juce::uint16 le16 (const char* bytes) { return juce::ByteOrder::littleEndianShort (bytes); }
juce::uint32 le32 (const char* bytes) { return juce::ByteOrder::littleEndianInt (bytes); }

constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr int directoryEntryBytes = 46;

/** Where the central directory starts and how many entries it declares, searched for as
    juce::ZipFile searches (the last megabyte, from the end), including its repair of an offset
    that points just past the first entry's signature: the same archive gives the same list. */
juce::int64 findCentralDirectory (juce::InputStream& input, int& numEntries)
{
    juce::BufferedInputStream in (input, 8192);
    in.setPosition (in.getTotalLength());
    auto pos = in.getPosition();
    const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
    char buffer[32] = {};

    while (pos > lowestPos)
    {
        in.setPosition (pos - 22);
        pos = in.getPosition();
        std::memcpy (buffer + 22, buffer, 4);
        if (in.read (buffer, 22) != 22)
            return 0;

        for (int i = 0; i < 22; ++i)
        {
            if (le32 (buffer + i) != endOfDirectorySignature)
                continue;
            in.setPosition (pos + i);
            in.read (buffer, 22);
            numEntries = le16 (buffer + 10);
            auto offset = (juce::int64) le32 (buffer + 16);
            if (offset >= 4)
            {
                in.setPosition (offset);
                if ((juce::uint32) in.readInt() != directoryEntrySignature)
                {
                    in.setPosition (offset - 4);
                    if ((juce::uint32) in.readInt() == directoryEntrySignature)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    return 0;
}
} // namespace

std::vector<std::string> ArchiveEntries::readRawNames (juce::InputStream& archive)
{
    std::vector<std::string> names;
    int numEntries = 0;
    const auto start = findCentralDirectory (archive, numEntries);
    const auto total = archive.getTotalLength();
    if (start < 0 || start >= total)
        return names;

    // Entry by entry with the same bounds as ZipFile, which reads the directory in one block.
    const auto size = total - start;
    juce::int64 pos = 0;
    char header[directoryEntryBytes];
    for (int i = 0; i < numEntries && pos + directoryEntryBytes <= size; ++i)
    {
        archive.setPosition (start + pos);
        if (archive.read (header, directoryEntryBytes) != directoryEntryBytes)
            break;
        const auto nameBytes = (int) le16 (header + 28);
        if (pos + directoryEntryBytes + nameBytes > size)
            break;
        std::string name ((size_t) nameBytes, '\0');
        if (archive.read (name.data(), nameBytes) != nameBytes)
            break;
        names.push_back (std::move (name));
        pos += directoryEntryBytes + nameBytes + le16 (header + 30) + le16 (header + 32);
    }
    return names;
}

ArchiveEntries::ArchiveEntries (const juce::File& archive) : zip (archive)
{
    juce::FileInputStream in (archive);
    if (! in.openedOk())
    {
        result = juce::Result::fail ("Cannot open " + archive.getFullPathName());
        return;
    }

    const auto rawNames = readRawNames (in);
    const auto disagreement = juce::Result::fail ("Refused " + archive.getFileName() + ": its entry list does not read the same twice");
    if ((int) rawNames.size() != zip.getNumEntries())
    {
        result = disagreement;
        return;
    }

    entries.reserve (rawNames.size());
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& raw = rawNames[(size_t) i];
        const auto* entry = zip.getEntry (i);
        // ZipFile's copy holds the same bytes up to the first NUL (it copies them verbatim).
        if (raw.substr (0, raw.find ('\0')) != entry->filename.toRawUTF8())
        {
            entries.clear();
            result = disagreement;
            return;
        }
        entries.push_back ({ Utf8Text::fromBytes (raw.data(), raw.size()), entry->uncompressedSize, entry->isSymbolicLink });
    }
}

std::unique_ptr<juce::InputStream> ArchiveEntries::openStream (int index)
{
    return std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (index));
}
