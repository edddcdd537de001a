/*
 * Each call builds a new processor and finishes its setup before handing it over.
 */
#include "PluginFactory.h"

#include "engines/GlitchProcessor.h"

juce::AudioProcessor* createMasterProcessor()
{
    auto* processor = new GlitchProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParamsWithHost();
    return processor;
}
