/*
 * Tries each ground for access in turn, and the first that holds grants it.
 */
#include "PresetAccess.h"

#include "framework/PropertyIds.h"

bool isPresetMetaUsable (const juce::ValueTree& meta, int userId)
{
    // A missing dirty flag counts as unpublished; below, a missing price reads as 1, not free.
    const bool published = ! (bool) meta.getProperty (ID::dirty, true);
    if (published && (double) meta.getProperty (ID::price, 1) == 0.0)
        return true;
    if (published && meta[ID::pack].toString() == "Core")
        return true;
    if ((bool) meta.getProperty (ID::owned, false))
        return true;

    // With no asset child, both reads below return their defaults.
    const auto asset = meta.getChildWithName (ID::asset);
    if ((bool) asset.getProperty (ID::owned, false))
        return true;
    // -11 for a missing maker, so that it never equals the signed-out identifier -1.
    return (int) asset.getProperty (ID::producer_id, -11) == userId;
}
