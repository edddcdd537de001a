#pragma once

// Stored forms of trees as files and hosts hold them, shared by the tests and the benchmark
// program (which links no test framework: keep this file free of it).

#include <juce_data_structures/juce_data_structures.h>

namespace testsupport
{
/** A value tree in JUCE's binary form, as hosts and files hold it. */
inline juce::MemoryBlock serialise (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

/** The elements of an XML document (as a preset file's reader counts them), this one included. */
inline int countEntries (const juce::XmlElement& element)
{
    int count = 1;
    for (const auto* child : element.getChildIterator())
        count += countEntries (*child);
    return count;
}
} // namespace testsupport
