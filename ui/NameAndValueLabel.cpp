#include "NameAndValueLabel.h"

#include "framework/MidiParam.h"
#include "ui/ParameterValueText.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"

float NameAndValueLabel::storedValueOf (const MidiParam& param)
{
    // The value the user, the host or a preset set, without what modulation adds: a knob moved
    // by an LFO (which runs from the first block of audio on) keeps its name on show.
    return param.getValue();
}

NameAndValueLabel::NameAndValueLabel (ZV_Slider* ownerSlider, const juce::String& name)
    : juce::Label (name, name), owner (ownerSlider), nameText (name)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textWhenEditingColourId, getLookAndFeel().findColour (juce::Label::textColourId));
    setFont (kernedFont (12.0f, 0.075f));
    setSize (50, 10);
    if (owner != nullptr)
        listenTo (owner->getParam());
}

NameAndValueLabel::~NameAndValueLabel()
{
    if (auto* p = listened.get())
        p->removeChangeListener (this);
}

void NameAndValueLabel::listenTo (MidiParam* param)
{
    if (listened.get() == param)
        return;
    if (auto* old = listened.get())
        old->removeChangeListener (this);
    listened = param;
    if (param != nullptr)
    {
        param->addChangeListener (this);
        // Only a change of the value shows it: a new name, range or link of the parameter
        // (its other change messages) leaves the name on show.
        lastShownValue = storedValueOf (*param);
    }
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    nameText = newName;
    juce::Component::setName (newName);
    // A value on show (just changed, or under the mouse) stays for its time; the new name
    // follows it.
    if (! isTimerRunning())
        setText (newName, juce::sendNotification);
}

juce::String NameAndValueLabel::getValueText()
{
    auto* param = owner != nullptr ? owner->getParam() : nullptr;
    if (param == nullptr)
        return {};
    lastShownValue = storedValueOf (*param);
    return ValueText::forParam (param);
}

void NameAndValueLabel::showValueFor (int milliseconds)
{
    setText (getValueText(), juce::dontSendNotification);
    startTimer (milliseconds);
}

void NameAndValueLabel::setHovered (bool isHovered)
{
    hovered = isHovered;
    if (hovered)
        showValueFor (hoverMs);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* param = owner != nullptr ? owner->getParam() : nullptr;
    if (param == nullptr || isBeingEdited() || storedValueOf (*param) == lastShownValue)
        return;
    showValueFor (changeMs);
}

void NameAndValueLabel::timerCallback()
{
    if (isBeingEdited())
        return;
    if (owner != nullptr && ! owner->isVisible())
        hovered = false; // hidden under the mouse: no exit will come
    if (hovered)
    {
        // Still under the mouse: the value stays, brought up to date (automation may move it).
        setText (getValueText(), juce::dontSendNotification);
        startTimer (hoverMs);
        return;
    }
    setText (nameText, juce::sendNotification);
    stopTimer();
}

juce::Colour NameAndValueLabel::captionColour() const
{
    auto colour = findColour (juce::Label::textColourId);
    // The palette's text is light; captions on a light theme's background need dark ink
    // (a bar's caption sits on the bar's dark plate and stays light).
    const float shape = owner != nullptr && owner->getHeight() > 0 ? (float) owner->getWidth() / (float) owner->getHeight() : 1.0f;
    const bool onBar = owner != nullptr && owner->style == juce::Slider::RotaryHorizontalVerticalDrag && ! owner->labelOnly
                       && ! owner->forceKnobDrag && (shape >= 2.0f || shape <= 0.5f);
    if (! onBar && StyleSheet::isLightSeed (findColour (StyleSheet::seedColourId)))
        colour = colour.withBrightness (juce::jmin (colour.getBrightness(), 0.2f)).withAlpha (0.9f);
    if (! onBar)
    {
        // Readable on the plate and where the frame's vignette darkens it (the window's edges).
        const auto plate = captionPlate().withAlpha (1.0f);
        const auto vignetted = plate.overlaidWith (StyleSheet::vignetteEdge (findColour (StyleSheet::backgroundColourId)));
        colour = StyleSheet::readableOn (plate, StyleSheet::readableOn (vignetted, colour));
    }
    if (owner != nullptr && ! owner->isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    return colour;
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    const auto colour = captionColour();
    g.setFont (getFont());
    if (isBeingEdited())
        return; // the editor shows the text

    g.setColour (colour);
    const int w = getWidth(), h = getHeight();
    const float ratio = owner != nullptr && owner->getHeight() > 0 ? (float) owner->getWidth() / (float) owner->getHeight() : 1.0f;
    const auto text = getText();

    if (owner != nullptr && owner->labelOnly)
    {
        drawNameAndValue (g, colour);
    }
    else if (ratio > 0.5f && ratio < 2.0f)
    {
        // A value ("-12.5 dB", "1/8 trip") is often wider than a small knob: it is fitted
        // whole rather than cut (only what even the smallest size cannot hold is shortened),
        // and centred without the space a bare number ends with.
        const auto shown = text.trimEnd();
        g.setFont (captionFontToFit (getFont(), shown, (float) w));
        g.drawText (shown, getLocalBounds(), juce::Justification::centredBottom, true);
    }
    else if (ratio >= 2.0f)
    {
        if (w >= 20 && h > 9)
        {
            const bool masked = StyleSheet::isPasswordField (*this) && text != "password";
            const auto shown = masked ? juce::String::repeatedString ("*", text.length()) : text;
            g.drawFittedText (shown, getLocalBounds().reduced (3), juce::Justification::centred,
                              juce::jmax (1, h - 6), getMinimumHorizontalScale());
        }
    }
    else if (owner != nullptr && owner->style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        // A tall bar reads its caption upward.
        const float cx = (float) w / 2.0f, cy = (float) h - (float) w / 2.0f;
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
        const juce::Rectangle<float> turned (cx - (float) w / 2.0f, cy - (float) w / 2.0f, (float) h, (float) w);
        g.drawFittedText (text, turned.toNearestInt(), juce::Justification::centredLeft, 1);
    }
    else
    {
        g.setFont (captionFontToFit (getFont().withHeight (juce::jmin (12.0f, (float) h)), text, (float) w - 2.0f));
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
    }
}

juce::Colour NameAndValueLabel::captionPlate() const
{
    return panelPlateUnder (*this);
}

juce::Font NameAndValueLabel::captionFontToFit (juce::Font font, const juce::String& text, float width)
{
    // A caption wider than its narrow control (a meter's fader) first loses its extra letter
    // spacing, then shrinks, so it reads whole instead of being cut at the edges.
    if (width <= 0.0f || font.getStringWidthFloat (text) <= width)
        return font;
    font.setExtraKerningFactor (0.0f);
    const float natural = font.getStringWidthFloat (text);
    if (natural > width)
        font.setHeight (juce::jmax (7.0f, font.getHeight() * width / natural));
    return font;
}

void NameAndValueLabel::drawNameAndValue (juce::Graphics& g, juce::Colour colour)
{
    if (getText().isEmpty())
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto nameFont = kernedFont (9.0f, 0.075f);
    const float nameWidth = nameFont.getStringWidthFloat (nameText);

    g.setFont (nameFont);
    g.setColour (colour.withMultipliedAlpha (0.7f));
    juce::Rectangle<float> valueBox;
    if (w >= 1.5f * h)
    {
        g.drawText (nameText, juce::Rectangle<float> (0.0f, 0.0f, nameWidth, h), juce::Justification::centredLeft, false);
        valueBox = { nameWidth + 2.0f, 0.0f, juce::jmax (0.0f, w - nameWidth - 4.0f), h };
    }
    else
    {
        g.drawText (nameText, juce::Rectangle<float> (0.0f, 0.0f, w, h / 2.0f - 2.0f), juce::Justification::centredBottom, true);
        valueBox = { 0.0f, h / 2.0f + 2.0f, w, h / 2.0f - 2.0f };
    }

    g.setColour (colour.withAlpha (0.1f));
    g.fillRect (valueBox);
    g.setColour (colour);
    g.setFont (kernedFont (11.0f, 0.075f));
    auto* param = owner != nullptr ? owner->getParam() : nullptr;
    const auto value = param != nullptr ? ValueText::forParam (param).upToFirstOccurrenceOf (" ", false, false) : juce::String();
    g.drawText (value, valueBox, juce::Justification::centred, true);
}
