#include "GlitchEditor.h"

#include "editors/AP_Editor.h"
#include "engines/GlitchProcessor.h"
#include "ui/StyleSheet.h"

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

// The processor's views are made here, so the engine stays free of them.
juce::Component* GlitchProcessor::createUI()
{
    auto* view = new GlitchEditor (*this);
    view->setResizable (false, false);
    return view;
}

juce::AudioProcessorEditor* GlitchProcessor::createEditor()
{
    // The product's own look, seeded with its colour (a saved theme replaces it).
    StyleSheet::installAsDefault().setSeedColour (juce::Colour (0xff9acd32).withBrightness (0.2f).withSaturation (0.25f));
    auto* content = createUI();
    content->setSize (900, 380);
    return new AP_Editor (content, this);
}
