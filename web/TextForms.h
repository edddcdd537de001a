#pragma once

#include <juce_core/juce_core.h>

/** Text conversions the web client applies to names it sends or stores. */
namespace TextForms
{
/** The display form of a file-style preset name: "_" and runs of white space become one
    space, a space goes before a capital that follows a lower-case letter, and every word
    starts with a capital ("deep_cutBass" -> "Deep Cut Bass"). */
juce::String presetDisplayName (const juce::String& name);
} // namespace TextForms
