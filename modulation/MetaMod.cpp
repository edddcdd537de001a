/*
 * Outputs one constant value per block, taken from a single knob parameter. process() fills the
 * state's output with it and then hands the state on for display, while loading and saving carry
 * the knob alongside the base class's loading.
 */
#include "modulation/MetaMod.h"

#include "modulation/ModulatorParams.h"

#include <juce_audio_basics/juce_audio_basics.h>

MetaMod::MetaMod()
    : AutoMod (metaType)
{
    metaParam = modparams::add (*this, "Meta", -100.0f, 100.0f, "%");
    metaParam->setDefaultValue (0.0f, false);
    metaParam->setPlainValue (0.0f);
    metaParam->acceptsAudioRate = true;
}

MetaMod::~MetaMod()
{
    masterReference.clear();
}

void MetaMod::process (ModState::Ptr statePtr)
{
    // Returning here leaves the state's output as it was.
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    // A knob at 35 % gives 0.35. A value that is not finite gives 0, which means no modulation.
    const float value = juce::jlimit (-1.0f, 1.0f, modparams::finiteOr (metaParam->getPlainValue() / 100.0f, 0.0f));
    state.setOutputSize (state.numSamples);
    juce::FloatVectorOperations::fill (state.output.getRawDataPointer(), value, state.output.size());

    pushDisplayValue (statePtr);
}

void MetaMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    metaParam->loadState (tree);
}

void MetaMod::saveState (juce::ValueTree tree)
{
    metaParam->saveState (tree);
}
