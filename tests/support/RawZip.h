#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace testsupport
{
/** Writes a zip archive of stored (uncompressed) entries whose names are raw bytes, as a
    hostile archive carries them: broken UTF-8, NUL bytes, anything. juce::ZipFile::Builder
    takes names as juce::String and so cannot write such names. */
struct RawZip
{
    struct Entry
    {
        std::string name;
        std::string content;
        bool symbolicLink = false;
        long long declaredSize = -1;  // the unpacked size its headers declare; -1: its content's
        bool wrongCrc = false;        // headers declare a CRC its content does not have
    };

    RawZip& add (std::string name, std::string content, bool symbolicLink = false)
    {
        entries.push_back ({ std::move (name), std::move (content), symbolicLink });
        return *this;
    }

    /** An entry whose headers lie about its content, as a damaged archive's do. */
    RawZip& addDamaged (std::string name, std::string content, long long declaredSize, bool wrongCrc)
    {
        entries.push_back ({ std::move (name), std::move (content), false, declaredSize, wrongCrc });
        return *this;
    }

    juce::MemoryBlock toBytes() const
    {
        juce::MemoryOutputStream out;
        juce::MemoryOutputStream directory;
        for (const auto& entry : entries)
        {
            const auto offset = (juce::uint32) out.getPosition();
            const auto crc = crc32 (entry.content) ^ (entry.wrongCrc ? 0x00010000u : 0u);
            out.writeInt (0x04034b50);
            writeCommon (out, entry, crc);
            out.writeShort (0); // extra field length
            out.write (entry.name.data(), entry.name.size());
            out.write (entry.content.data(), entry.content.size());

            directory.writeInt (0x02014b50);
            directory.writeShort ((short) ((3 << 8) | 20)); // made on Unix, so the attributes count
            writeCommon (directory, entry, crc);
            directory.writeShort (0); // extra field length
            directory.writeShort (0); // comment length
            directory.writeShort (0); // disk
            directory.writeShort (0); // internal attributes
            const juce::uint32 mode = entry.symbolicLink ? 0xa1ff : 0x81a4;
            directory.writeInt ((int) (mode << 16));
            directory.writeInt ((int) offset);
            directory.write (entry.name.data(), entry.name.size());
        }

        const auto directoryOffset = (juce::uint32) out.getPosition();
        out << directory.getMemoryBlock();
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        const auto declared = (short) (declaredEntries >= 0 ? declaredEntries : (int) entries.size());
        out.writeShort (declared);
        out.writeShort (declared);
        out.writeInt ((int) directory.getDataSize());
        out.writeInt ((int) directoryOffset);
        out.writeShort (0); // comment length
        return out.getMemoryBlock();
    }

    juce::File writeTo (const juce::File& archive) const
    {
        const auto bytes = toBytes();
        archive.replaceWithData (bytes.getData(), bytes.getSize());
        return archive;
    }

    std::vector<Entry> entries;
    /** The number of entries the end record declares; -1: as many as there are. */
    int declaredEntries = -1;

private:
    static void writeCommon (juce::OutputStream& out, const Entry& entry, juce::uint32 crc)
    {
        out.writeShort (20);                                // version needed
        out.writeShort ((short) 0x0800);                    // names are UTF-8
        out.writeShort (0);                                 // stored
        out.writeShort (0);                                 // time
        out.writeShort ((short) ((2020 - 1980) << 9 | 1 << 5 | 1)); // date
        out.writeInt ((int) crc);
        out.writeInt ((int) entry.content.size());
        out.writeInt ((int) (entry.declaredSize >= 0 ? (size_t) entry.declaredSize : entry.content.size()));
        out.writeShort ((short) entry.name.size());
    }

    static juce::uint32 crc32 (const std::string& bytes)
    {
        juce::uint32 crc = 0xffffffff;
        for (const auto byte : bytes)
        {
            crc ^= (juce::uint8) byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }
};
} // namespace testsupport
