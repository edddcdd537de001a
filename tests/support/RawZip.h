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
            const auto extra = zip64ExtraOf (entry);
            out.writeInt (0x04034b50);
            writeCommon (out, entry, crc);
            out.writeShort ((short) extra.getSize()); // extra field length
            out.write (entry.name.data(), entry.name.size());
            out << extra;
            out.write (entry.content.data(), entry.content.size());

            directory.writeInt (0x02014b50);
            directory.writeShort ((short) ((3 << 8) | 20)); // made on Unix, so the attributes count
            writeCommon (directory, entry, crc);
            directory.writeShort ((short) extra.getSize()); // extra field length
            directory.writeShort (0); // comment length
            directory.writeShort (0); // disk
            directory.writeShort (0); // internal attributes
            const juce::uint32 mode = entry.symbolicLink ? 0xa1ff : 0x81a4;
            directory.writeInt ((int) (mode << 16));
            directory.writeInt ((int) offset);
            directory.write (entry.name.data(), entry.name.size());
            directory << extra;
        }

        const auto directoryOffset = (juce::uint32) out.getPosition();
        out << directory.getMemoryBlock();
        const auto declared = declaredEntries >= 0 ? declaredEntries : (int) entries.size();
        if (zip64EndRecord)
        {
            // The zip64 end record and its locator, as Info-ZIP's `zip -fz` writes them: the
            // plain end record's fields then only point there.
            const auto recordOffset = out.getPosition();
            out.writeInt (0x06064b50);
            out.writeInt64 (44);             // the size of the rest of the record
            out.writeShort (45);             // made by
            out.writeShort (45);             // needed
            out.writeInt (0);                // this disk
            out.writeInt (0);                // the directory's disk
            out.writeInt64 (declared);       // entries on this disk
            out.writeInt64 (declared);       // entries
            out.writeInt64 ((juce::int64) directory.getDataSize());
            out.writeInt64 (directoryOffset);
            out.writeInt (0x07064b50);
            out.writeInt (0);                // the record's disk
            out.writeInt64 (recordOffset);
            out.writeInt (1);                // disks
        }
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        const auto plainCount = (short) (zip64EndRecord ? 0xffff : declared);
        out.writeShort (plainCount);
        out.writeShort (plainCount);
        out.writeInt ((int) directory.getDataSize());
        out.writeInt (zip64EndRecord ? -1 : (int) directoryOffset);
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
    /** Written in the zip64 form: a zip64 end record that the plain one points to. */
    bool zip64EndRecord = false;
    /** Each entry's sizes in its zip64 extra field, the plain fields saying only "see there". */
    bool zip64Sizes = false;

private:
    juce::MemoryBlock zip64ExtraOf (const Entry& entry) const
    {
        juce::MemoryOutputStream extra;
        if (zip64Sizes)
        {
            extra.writeShort (1);  // the zip64 extra field
            extra.writeShort (16);
            extra.writeInt64 (entry.declaredSize >= 0 ? entry.declaredSize : (juce::int64) entry.content.size());
            extra.writeInt64 ((juce::int64) entry.content.size());
        }
        return extra.getMemoryBlock();
    }

    void writeCommon (juce::OutputStream& out, const Entry& entry, juce::uint32 crc) const
    {
        out.writeShort (20);                                // version needed
        out.writeShort ((short) 0x0800);                    // names are UTF-8
        out.writeShort (0);                                 // stored
        out.writeShort (0);                                 // time
        out.writeShort ((short) ((2020 - 1980) << 9 | 1 << 5 | 1)); // date
        out.writeInt ((int) crc);
        if (zip64Sizes)
        {
            out.writeInt (-1);
            out.writeInt (-1);
        }
        else
        {
            out.writeInt ((int) entry.content.size());
            out.writeInt ((int) (entry.declaredSize >= 0 ? (size_t) entry.declaredSize : entry.content.size()));
        }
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
