/*
 * Writes a content tree so that its serialised form stays within the reader's limits, giving up
 * detail in steps until it fits. write runs through the Kept values in order, has reduced build
 * each candidate and lets SafeFiles serialise it; the first that fits is written atomically.
 * reduced finds the lists of entries, addEntries filters them, and knownPartOf or ownershipOf
 * copies what remains. The caller's tree is only read.
 */
#include "library/LibraryStore.h"

#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"

namespace
{
using LibraryStore::Kept;

bool isPerProduct (const juce::ValueTree& root)
{
    return root.hasType (ID::Presets) || root.hasType (ID::Packs);
}

/** A copy of the record with the fields and sub-records the product knows, and theirs. */
juce::ValueTree knownPartOf (const juce::ValueTree& record)
{
    // Recursive: a child of unknown type is dropped with everything beneath it, even known fields,
    // while a known child is filtered by the same rule.
    juce::ValueTree copy (record.getType());
    for (int i = 0; i < record.getNumProperties(); ++i)
        if (const auto name = record.getPropertyName (i); ID::isKnown (name))
            copy.setProperty (name, record.getProperty (name), nullptr);
    for (const auto& child : record)
        if (ID::isKnown (child.getType()))
            copy.appendChild (knownPartOf (child), nullptr);
    return copy;
}

/** What marks the entry as owned and tells which one it is. */
juce::ValueTree ownershipOf (const juce::ValueTree& entry)
{
    // An entry with neither id nor name still yields a bare node marked as owned, so the number of
    // owned entries stays the same.
    juce::ValueTree copy (entry.getType());
    if (entry.hasProperty (ID::id))
        copy.setProperty (ID::id, entry[ID::id], nullptr);
    else if (entry.hasProperty (ID::name))
        copy.setProperty (ID::name, entry[ID::name], nullptr);
    copy.setProperty (ID::owned, true, nullptr);
    return copy;
}

void addEntries (const juce::ValueTree& from, juce::ValueTree& to, Kept kept)
{
    for (const auto& entry : from)
    {
        // The comparison relies on the order of the Kept enumerators, from most to least kept. A
        // missing "owned" reads as false, so such an entry is left out.
        if (kept >= Kept::ownedEntries && ! (bool) entry[ID::owned])
            continue;
        to.appendChild (kept == Kept::ownershipOnly ? ownershipOf (entry) : knownPartOf (entry), nullptr);
    }
}
} // namespace

namespace LibraryStore
{
juce::ValueTree reduced (const juce::ValueTree& tree, Kept kept)
{
    if (kept == Kept::everything || ! tree.isValid())
        return tree;

    juce::ValueTree result (tree.getType());
    if (! isPerProduct (tree))
    {
        addEntries (tree, result, kept);
        return result;
    }
    for (const auto& product : tree)
    {
        juce::ValueTree entries (product.getType());
        addEntries (product, entries, kept);
        // A product left without owned entries disappears from the ownedEntries step on; at
        // knownFields even an empty product keeps its node.
        if (kept < Kept::ownedEntries || entries.getNumChildren() > 0)
            result.appendChild (entries, nullptr);
    }
    return result;
}

Written write (const juce::File& file, const juce::ValueTree& tree, const TreeReader::Limits& limits)
{
    juce::String error;
    // If the whole tree is refused but knownFields fits, the loop ends there and reports
    // knownFields. A failure to write the file ends it too, as less content is tried only for the
    // limits.
    for (const auto kept : { Kept::everything, Kept::knownFields, Kept::ownedEntries, Kept::ownershipOnly })
        if (const auto bytes = SafeFiles::serialiseWithin (reduced (tree, kept), limits, error))
            return { SafeFiles::writeFileAtomically (file, bytes->getData(), bytes->getSize()), kept };

    return { juce::Result::fail ("Beyond what its reader takes even with only what is owned (" + error + "), not written: "
                                 + file.getFullPathName()),
             Kept::ownershipOnly };
}

juce::String describe (Kept kept)
{
    switch (kept)
    {
        case Kept::everything:    return "whole";
        case Kept::knownFields:   return "without the fields the product does not know";
        case Kept::ownedEntries:  return "with only the owned entries";
        case Kept::ownershipOnly: return "with only the marks of the owned entries";
    }
    return {};
}
} // namespace LibraryStore
