#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Whether a preset with this metadata may be used by the user with that identifier (-1 when
    nobody is signed in): a free preset or one of the "Core" pack (both only once published,
    that is with "dirty" false), an owned preset, an owned asset, or an asset the user made. */
bool isPresetMetaUsable (const juce::ValueTree& meta, int userId);
