#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "framework/TreeReader.h"

/*  Writes one content file of the library (its index of samples, tracks, presets or packs)
    within the limits its reader keeps, and never lets a limit cost the user what they own.

    When the tree as it stands would be refused, it is written with less, step by step, each
    step taken only when the one before is still beyond the limits:
      1. knownFields: fields and sub-records whose names the product does not know (names
         that came with the service's answers) are left out of every entry;
      2. ownedEntries: besides, the entries that own nothing are left out (descriptions the
         service gives again when asked, files the audio scanner finds again at the start);
      3. ownershipOnly: besides, each owned entry keeps only its "id" and "owned" (its "name"
         when it has no id).
    The tree in memory is left as it is. */
namespace LibraryStore
{
enum class Kept { everything, knownFields, ownedEntries, ownershipOnly };

/** The tree as a step leaves it: a copy, or the tree itself for Kept::everything. In "Presets"
    and "Packs" the entries lie one level down, under a tree per product. */
juce::ValueTree reduced (const juce::ValueTree& tree, Kept kept);

struct Written
{
    juce::Result result = juce::Result::ok();
    Kept kept = Kept::everything;
};

/** Writes the tree with as much of it as the limits allow (see above), through a temporary
    file and a rename. Fails, leaving the file as it was, only when the writing fails or when
    even the owned entries alone are beyond the limits. */
Written write (const juce::File& file, const juce::ValueTree& tree, const TreeReader::Limits& limits);

/** How a step is named in the log. */
juce::String describe (Kept kept);
} // namespace LibraryStore
