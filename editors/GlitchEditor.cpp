#include "GlitchEditor.h"

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

GlitchEditor::GlitchEditor (GlitchProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    view.reset (dynamic_cast<ShardloomUI*> (processor.createUI()));
    if (view == nullptr)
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

// The processor's view and editor are defined here, with the views, so the engine stays free of them.
juce::Component* GlitchProcessor::createUI()
{
    auto* ui = new ShardloomUI (this);
    ui->setSize (GlitchEditor::viewWidth, GlitchEditor::viewHeight);
    return ui;
}

juce::AudioProcessorEditor* GlitchProcessor::createEditor()
{
    StyleSheet::installAsDefault().setSeedColour (juce::Colour (0xff9acd32).withBrightness (0.2f).withSaturation (0.25f));
    return new GlitchEditor (*this);
}
