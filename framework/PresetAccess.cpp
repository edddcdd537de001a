#include "PresetAccess.h"

bool isPresetMetaUsable (const juce::ValueTree& meta, int userId)
{
    const bool published = ! (bool) meta.getProperty ("dirty", true);
    if (published && (double) meta.getProperty ("price", 1) == 0.0)
        return true;
    if (published && meta["pack"].toString() == "Core")
        return true;
    if ((bool) meta.getProperty ("owned", false))
        return true;

    const auto asset = meta.getChildWithName ("asset");
    if ((bool) asset.getProperty ("owned", false))
        return true;
    // -11 for a missing maker, so that it never equals the signed-out identifier -1.
    return (int) asset.getProperty ("producer_id", -11) == userId;
}
