#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/*  File helpers for the data folders: names taken from stored data are reduced to a single
    legal name, files are replaced through a temporary file and a rename (a crash leaves the
    old file or the new one, never half of one), and binary value-tree files are checked
    before JUCE parses them, so a corrupt file gives an error instead of a crash. */
namespace SafeFiles
{
/** Reduces text to one legal file-name segment: no separators, no "." or ".." and no
    leading dots or surrounding spaces. Empty when nothing usable is left. */
juce::String legalFileNameSegment (const juce::String& name);

enum class Access { normal, ownerOnly };

/** Writes the bytes to a temporary file beside the target, flushes it and renames it over
    the target. With Access::ownerOnly the file is never readable by anyone else. */
juce::Result writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                                  Access access = Access::normal);

/** The same for the rest of a stream, copied in chunks (large archive entries). */
juce::Result writeStreamAtomically (const juce::File& target, juce::InputStream& source,
                                    Access access = Access::normal);

/** True when the bytes hold one complete binary value tree (as written by
    juce::ValueTree::writeToStream) with counts and sizes that fit the data. */
bool isWellFormedValueTree (const void* data, size_t numBytes);

/** Reads a binary value-tree file. A missing or empty file gives ok and an invalid tree; an unreadable
    or corrupt one gives a failure and an invalid tree. */
juce::Result readValueTreeFile (const juce::File& file, juce::ValueTree& result);

juce::Result writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree,
                                 Access access = Access::normal);
} // namespace SafeFiles
