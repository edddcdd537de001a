#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editors/ChanceSequenceView.h"

class GlitchProcessor;

/** The glitch processor's editor: the step chances above a list of every parameter. */
class GlitchEditor : public juce::AudioProcessorEditor
{
public:
    explicit GlitchEditor (GlitchProcessor& processor);

    void paint (juce::Graphics&) override;
    void resized() override;

    ChanceSequenceView& getChanceView() noexcept { return chances; }

private:
    ChanceSequenceView chances;
    juce::GenericAudioProcessorEditor parameters;
};
