/*
 * Sets up a slider for depths from -100 to 100 and paints the modulator's output behind it. The
 * bars are drawn before the base slider, so its thumb stays on top.
 */
#include "ModSlider.h"

ModSlider::ModSlider (AutoMod::Ptr mod)
    : SyncRepaintProxy (this), modulator (std::move (mod))
{
    setRange (-100.0, 100.0, 0.0);
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
    setDoubleClickReturnValue (true, 0.0);
}

juce::String ModSlider::depthText (double value)
{
    const int percent = juce::roundToInt (juce::jlimit (-100.0, 100.0, value));
    return juce::String (percent) + "%";
}

void ModSlider::paint (juce::Graphics& g)
{
    if (modulator == nullptr)
        return;

    // A non-finite output is drawn as 0, and others are held to -1..1. At height 200, an output of
    // 0.5 gives top 50, so the bars rise from 100 to 50; -1 takes them down to 200.
    const float shownOutput = modulator->shown.output.load (std::memory_order_relaxed);
    const float v = std::isfinite (shownOutput) ? juce::jlimit (-1.0f, 1.0f, shownOutput) : 0.0f;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float top = (1.0f - v) * h * 0.5f;
    g.setGradientFill (juce::ColourGradient (modulator->colour.withAlpha (0.1f), 0.0f, h * 0.5f,
                                             modulator->colour.withAlpha (0.66f), 0.0f, top, false));
    g.drawLine (3.0f, h * 0.5f, 3.0f, top, 4.0f);
    g.drawLine (w - 3.0f, h * 0.5f, w - 3.0f, top, 4.0f);
    juce::Slider::paint (g);
}
