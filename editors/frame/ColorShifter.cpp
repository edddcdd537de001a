/*
 * Turns three slider positions into one seed colour and pushes it through the default style sheet
 * to the whole window while the user drags. The constructor loads the sliders from the seed before
 * it starts listening, so opening the panel changes no colours. A timer then watches the keyboard
 * focus and deletes the object once the focus is gone, so it has to be created with new and must
 * have no other owner.
 */
#include "ColorShifter.h"

#include "ui/StyleSheet.h"

ColorShifter::ColorShifter (juce::Colour seed) : current (seed)
{
    for (auto* slider : { &hue, &saturation, &brightness })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        addAndMakeVisible (*slider);
    }
    hue.setRange (0.0, 1.0);
    saturation.setRange (0.1, 0.66);
    brightness.setRange (0.05, 0.95);
    // Set silently, and before the listeners are added, so showing the seed does not apply it. A
    // seed with saturation 0.9 shows as 0.66, yet the theme keeps 0.9 until something is moved.
    hue.setValue (seed.getHue(), juce::dontSendNotification);
    saturation.setValue (juce::jlimit (0.1f, 0.66f, seed.getSaturation()), juce::dontSendNotification);
    brightness.setValue (seed.getBrightness(), juce::dontSendNotification);
    for (auto* slider : { &hue, &saturation, &brightness })
        slider->addListener (this);

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // With true, events from nested children arrive here as well, so dragging a slider also
    // reaches mouseDrag().
    addMouseListener (this, true);
    // The first focus check comes about 100 ms from now; a panel without the focus by then closes
    // itself.
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    removeMouseListener (this);
}

void ColorShifter::applyColour()
{
    current = juce::Colour ((float) hue.getValue(), (float) saturation.getValue(), (float) brightness.getValue(), 1.0f);
    repaint();
    if (auto* style = StyleSheet::getDefault())
        style->setSeedColour (current);
    // Goes down through all the children of the window, so components that keep colours of their
    // own can fetch them again.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::timerCallback()
{
    if (hasKeyboardFocus (true))
        return;
    stopTimer();
    // Deleted from here, a timer callback of our own: nothing of ours runs after it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    delete this;
}

void ColorShifter::resized()
{
    // Three equal rows inside 8 spare pixels: a height of 128 gives rows of 40 and sliders at y
    // 24, 64 and 104. paint() puts each caption 14 pixels above its slider.
    const float s = (float) (getHeight() - 8) / 3.0f;
    hue.setBounds (10, juce::roundToInt (0.5f * s + 4.0f), getWidth() - 20, 15);
    saturation.setBounds (10, juce::roundToInt (1.5f * s + 4.0f), getWidth() - 20, 15);
    brightness.setBounds (10, juce::roundToInt (2.5f * s + 4.0f), getWidth() - 20, 15);
}

void ColorShifter::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto panel = findColour (StyleSheet::panelColourId);
    g.fillAll (panel);

    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) getWidth(), 0.0f, false);
    // Nine stops between two reds take the hue once round the circle; i = 5 puts cyan in the
    // middle.
    for (int i = 1; i < 10; ++i)
        rainbow.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (rainbow);
    g.fillRect (hue.getX(), hue.getBottom(), hue.getWidth(), 4);

    g.setColour (StyleSheet::readableOn (panel, findColour (StyleSheet::textColourId)));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const std::pair<juce::Slider*, const char*> captions[] { { &hue, "Color" }, { &saturation, "Saturation" }, { &brightness, "Brightness" } };
    for (auto& [slider, text] : captions)
        g.drawText (text, juce::Rectangle<int> (0, slider->getY() - 14, getWidth(), 12), juce::Justification::centred);

    const bool over = isMouseOverOrDragging (true);
    const bool focused = hasKeyboardFocus (true);
    auto top = findColour (StyleSheet::accentColourId).withMultipliedBrightness (0.5f);
    auto bottom = panel.withRotatedHue ((float) getWidth() / 15000.0f);
    // Hover and focus multiply: with both, the top colour gets 1.2 x 1.4 = 1.68 times its
    // brightness, capped at full.
    if (over) { top = top.withMultipliedBrightness (1.2f); bottom = bottom.withMultipliedBrightness (1.25f); }
    if (focused) { top = top.withMultipliedBrightness (1.4f); bottom = bottom.withMultipliedBrightness (1.5f); }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) getHeight(), false));
    g.drawRect (getLocalBounds(), 2);
}
