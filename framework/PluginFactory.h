#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The product's processor as every deliverable runs it: the glitch processor, marked master,
    its parameters registered with the host. createPluginFilter (the wrappers' entry point)
    returns it once the interface is installed; the caller owns it. */
juce::AudioProcessor* createMasterProcessor();
