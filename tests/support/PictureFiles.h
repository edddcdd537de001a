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
} // namespace testsupport
