#include "engines/GlitchProcessor.h"

/** The one entry point of every deliverable: the wrappers (VST3, standalone) call it with their
    wrapper type already set, and own what it returns. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new GlitchProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParamsWithHost();
    return processor;
}
