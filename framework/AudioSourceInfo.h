#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One audio source a processor offers to its audio-driven modulators. */
struct AudioSourceInfo
{
    juce::String identifier;
    juce::String displayName;
    int firstChannel = 0;
    /** The processor neither prepares the targets nor runs the follower for such a source. */
    bool external = false;
    /** The source's samples, or null for the processor's own block. */
    juce::AudioBuffer<float>* buffer = nullptr;
};
