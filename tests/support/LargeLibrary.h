#pragma once

// A large clip-pack index ("Library/AudioPacks") as a long-time user's library holds it, for the
// tests of what happens to it while it is being read.

#include "StoredTrees.h"

#include <juce_data_structures/juce_data_structures.h>

namespace testsupport
{
/** An "AudioPacks" tree of `count` packs of twelve fields each (about 480 bytes a pack: 40,000
    packs make some 19 MB), every tenth one bought. Its stored form is exactly what the library
    writes back after reading it whole. */
inline juce::ValueTree largeClipPackIndex (int count)
{
    const auto description = juce::String::repeatedString ("Loops cut from late-night sessions, ", 5);
    juce::ValueTree packs ("AudioPacks");
    for (int i = 0; i < count; ++i)
    {
        const juce::String number (i);
        juce::ValueTree pack ("pack");
        pack.setProperty ("id", 100000 + i, nullptr);
        pack.setProperty ("name", "Clip Pack " + number, nullptr);
        pack.setProperty ("producer", "Producer " + juce::String (i % 997), nullptr);
        pack.setProperty ("image_link", "https://example.com/packs/" + number + "/cover.jpg", nullptr);
        pack.setProperty ("artwork_link", "https://example.com/packs/" + number + "/art.png", nullptr);
        pack.setProperty ("description", description + number, nullptr);
        pack.setProperty ("price", 4.99 + (i % 10), nullptr);
        pack.setProperty ("num_clips", 20 + i % 80, nullptr);
        pack.setProperty ("genre", i % 2 == 0 ? "Ambient" : "Breaks", nullptr);
        pack.setProperty ("bpm", 70 + i % 100, nullptr);
        pack.setProperty ("created", "2021-04-" + juce::String (10 + i % 18) + "T12:00:00Z", nullptr);
        pack.setProperty ("owned", i % 10 == 0, nullptr);
        packs.appendChild (pack, nullptr);
    }
    return packs;
}

/** The bytes of such an index, as the file holds them. */
inline juce::MemoryBlock largeClipPackIndexBytes (int count)
{
    return serialise (largeClipPackIndex (count));
}
} // namespace testsupport
