#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** A PNG at the limits of pictures from outside: 4096 x 4096 pixels, a gradient with a
    pattern over it (a few MB of file, well inside the 16 MB cap). Made once per run. */
const juce::MemoryBlock& maximalPng();

/** That file with its pixel data overwritten half way: its signature, header and end are
    intact, so only decoding finds the fault. */
juce::MemoryBlock corruptPng();

/** Writes the bytes into a new file and returns it. */
juce::File writePicture (const juce::File& file, const juce::MemoryBlock& bytes);

/** How replaceWithinTheSameSecond puts the new bytes in place. */
enum class Replacement { writtenInPlace, movedOver };

/** Replaces the file's content by bytes of the same size, leaving what JUCE shows of it (size,
    modification time in whole seconds) as it was: written in place, only the fraction of its
    time moves; moved over, its time stays the very same and only the file (its inode) is
    another. False when that could not be arranged. */
bool replaceWithinTheSameSecond (const juce::File& file, const juce::MemoryBlock& bytes, Replacement how);
} // namespace testsupport
