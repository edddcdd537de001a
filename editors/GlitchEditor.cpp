/*
 * Lays out the glitch editor's window: the chance bars keep a strip 160 pixels high at the top,
 * inset by 8, and the parameter view takes whatever height remains after a resize.
 */
#include "GlitchEditor.h"

#include "engines/GlitchProcessor.h"

GlitchEditor::GlitchEditor (GlitchProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      chances (processor.getChanceSequence()),
      parameters (processor)
{
    addAndMakeVisible (chances);
    addAndMakeVisible (parameters);
    setResizable (true, true);
    setResizeLimits (500, 300, 2000, 1600);
    setSize (900, 640);
}

void GlitchEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b3236));
}

void GlitchEditor::resized()
{
    auto area = getLocalBounds();
    chances.setBounds (area.removeFromTop (160).reduced (8));
    parameters.setBounds (area);
}
