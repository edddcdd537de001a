#include "GlitchEditor.h"

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

GlitchEditor::GlitchEditor (GlitchProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    // The product's colours: a dark yellow-green seed.
    StyleSheet::installAsDefault().setSeedColour (juce::Colour (0xff9acd32).withBrightness (0.2f).withSaturation (0.25f));
    view = std::make_unique<ShardloomUI> (&processor);
    view->setSize (viewWidth, viewHeight);
    addAndMakeVisible (*view);
    setResizable (true, true);
    setResizeLimits (viewWidth / 2, viewHeight / 2, viewWidth * 2, viewHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) viewWidth / viewHeight);
    setSize (viewWidth, viewHeight);
}

GlitchEditor::~GlitchEditor()
{
    if (auto shared = MySharedData::getInstance())
        shared->editorShowing = false;
}

void GlitchEditor::paint (juce::Graphics& g)
{
    if (auto shared = MySharedData::getInstance())
        shared->editorShowing = true;
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void GlitchEditor::resized()
{
    const float scale = juce::jmin ((float) getWidth() / viewWidth, (float) getHeight() / viewHeight);
    view->setTransform (juce::AffineTransform::scale (scale));
}
