/*
 * Derives a component's colours from its parent's and stores them on the component, so each nested
 * level shifts once more. updateShiftedColours() compares the seed colour and, when it differs,
 * sets the StyleSheet colours and goes on to applyJuceColours() for the widget colours. Both read
 * from the parent, which must be up to date first; JUCE paints a parent before its children, so
 * calls from paint() come in that order.
 */
#include "ColorShiftingComponent.h"

#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

ColorShiftingComponent::ColorShiftingComponent()
    : shared (MySharedData::getInstance())
{
}

ColorShiftingComponent::~ColorShiftingComponent()
{
    shared.reset();
}

juce::Colour ColorShiftingComponent::shiftColour (juce::Colour parentColour) const
{
    // The hue wraps round, saturation and brightness are capped at 1, and alpha is kept. With the
    // default factor a brightness of 0.8 becomes 0.76, and 0.722 one level further in.
    return parentColour.withRotatedHue (hueShift)
                       .withSaturation (juce::jmin (1.0f, parentColour.getSaturation() * saturationFactor))
                       .withBrightness (juce::jmin (1.0f, parentColour.getBrightness() * brightnessFactor));
}

void ColorShiftingComponent::updateShiftedColours()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // A value set in hueShift lasts only until here; a lasting change goes into baseHueShift.
    hueShift = baseHueShift;
    // The seed stands for the whole set. It must also be specified on this component, because
    // findColour() otherwise falls back to the look and feel, whose colour could happen to match.
    if (findColour (StyleSheet::seedColourId) == shiftColour (parent->findColour (StyleSheet::seedColourId))
        && isColourSpecified (StyleSheet::seedColourId))
        return;

    for (int id : { StyleSheet::seedColourId, StyleSheet::panelColourId, StyleSheet::accentColourId,
                    StyleSheet::backgroundColourId, StyleSheet::outlineColourId, StyleSheet::shadeColourId,
                    StyleSheet::softFillColourId, StyleSheet::softAccentColourId })
        setColour (id, shiftColour (parent->findColour (id)));

    applyJuceColours();
}

void ColorShiftingComponent::applyJuceColours()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Starting from the parent's colours keeps repeated calls from adding shift upon shift.
    const auto shifted = [this, parent] (int id) { return shiftColour (parent->findColour (id)); };
    const auto text = shifted (StyleSheet::textColourId);
    const auto textAlt = shifted (StyleSheet::textAltColourId);

    setColour (StyleSheet::textColourId, text);
    setColour (StyleSheet::textAltColourId, textAlt);

    for (int id : { (int) juce::ComboBox::outlineColourId, (int) juce::ListBox::backgroundColourId,
                    (int) juce::ListBox::outlineColourId, (int) juce::Slider::backgroundColourId,
                    (int) juce::Slider::thumbColourId, (int) juce::Slider::trackColourId,
                    (int) juce::Slider::rotarySliderFillColourId, (int) juce::Slider::rotarySliderOutlineColourId,
                    (int) juce::Slider::textBoxBackgroundColourId, (int) juce::Slider::textBoxHighlightColourId,
                    (int) juce::Slider::textBoxOutlineColourId })
        setColour (id, shifted (id));

    for (int id : { (int) juce::ListBox::textColourId, (int) juce::Slider::textBoxTextColourId, (int) juce::Label::textColourId })
        setColour (id, text);
    // Text editors and combo boxes sit on the background (a combo box under a light shade, see
    // paintComboBackground): in a light scheme the light text turns dark where it would fade.
    const auto background = shifted (StyleSheet::backgroundColourId);
    const auto comboPlate = comboPlateOver (background, shifted (StyleSheet::shadeColourId));
    setColour (juce::TextEditor::textColourId, StyleSheet::readableOn (background, text));
    setColour (juce::ComboBox::textColourId, StyleSheet::readableOn (comboPlate, text));

    setColour (juce::TextEditor::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    // Selected text lies on the selection's band over the background.
    setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.4f));
    // The alpha has to match the highlight colour's, since the text is chosen for that blend:
    // white over black gives a band of about 102 per channel. The background is made opaque first
    // so that the blend is solid.
    setColour (juce::TextEditor::highlightedTextColourId, StyleSheet::readableOn (background.withAlpha (1.0f).overlaidWith (text.withAlpha (0.4f)), textAlt));
    setColour (juce::TextEditor::focusedOutlineColourId, shifted (StyleSheet::outlineColourId));
    setColour (juce::TextEditor::outlineColourId, shifted (StyleSheet::accentColourId));
    setColour (juce::Label::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
}

// The checks stop at the first failure, so the handle is asked only of an existing peer and the
// flag only of existing shared data.
bool ColorShiftingComponent::isReadyToPaint() const
{
    const auto* peer = getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr
        && juce::Time::getMillisecondCounter() > 500
        && shared != nullptr && shared->editorShowing.load()
        && getWidth() > 0 && getHeight() > 0;
}
