#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** Builds a zip archive from (stored name, content) pairs and optional symbolic links. */
struct ArchiveMaker
{
    ArchiveMaker& add (const juce::String& storedName, const juce::String& content)
    {
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                          0, storedName, juce::Time::getCurrentTime());
        return *this;
    }

    /** An entry of zeros, compressed as hard as zip can: a few kilobytes per ten megabytes. */
    ArchiveMaker& addZeros (const juce::String& storedName, size_t numBytes)
    {
        juce::MemoryBlock zeros (numBytes, true);
        builder.addEntry (new juce::MemoryInputStream (std::move (zeros)), 9, storedName, juce::Time::getCurrentTime());
        return *this;
    }

    /** An entry of noise, stored as it is: as large in the archive as on disk. */
    ArchiveMaker& addNoise (const juce::String& storedName, size_t numBytes, juce::int64 seed = 1)
    {
        juce::MemoryBlock noise (numBytes);
        juce::Random random (seed);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        builder.addEntry (new juce::MemoryInputStream (std::move (noise)), 0, storedName, juce::Time::getCurrentTime());
        return *this;
    }

    ArchiveMaker& addLink (const juce::File& link, const juce::String& storedName)
    {
        builder.addFile (link, 0, storedName);
        return *this;
    }

    juce::File writeTo (const juce::File& archive)
    {
        juce::FileOutputStream out (archive);
        out.setPosition (0);
        out.truncate();
        builder.writeToStream (out, nullptr);
        return archive;
    }

    juce::MemoryBlock toBytes()
    {
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    juce::ZipFile::Builder builder;
};
} // namespace testsupport
