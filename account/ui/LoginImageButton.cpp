/*
 * Draws a sign-in button by hand: plate, dimmed label at the left, logo at the right. The
 * constructor hands the logo to the base class, and paint reads it back through getNormalImage.
 * Because paint replaces the base drawing, the opacities given to setImages play no part.
 */
#include "account/ui/LoginImageButton.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

LoginImageButton::LoginImageButton (const juce::String& labelText, const juce::Image& logo)
    : juce::ImageButton (labelText), label (labelText)
{
    setImages (true, true, true, logo, 0.6f, juce::Colours::transparentBlack,
               {}, 1.0f, juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack);
}

void LoginImageButton::paint (juce::Graphics& g)
{
    paintButtonPlate (g, *this, isOver(), isDown(), getToggleState());

    const auto inner = getLocalBounds().reduced (5);
    const int w = juce::jmax (0, inner.getWidth()), h = juce::jmax (0, inner.getHeight());
    // The text gives up the inner height plus 10 pixels to the logo. A 200 by 40 button has an
    // inner area of 190 by 30, so textWidth is 150 and the logo gets a slot 38 wide and 28 high at
    // x 156.
    const int textWidth = w - h - 10;

    // On the plate, which fades into the page's background below.
    const auto beneath = findColour (StyleSheet::backgroundColourId).withAlpha (1.0f);
    const auto text = findColour (StyleSheet::textColourId).withAlpha (0.66f);
    g.setColour (StyleSheet::readableOn (beneath.overlaidWith (buttonPlateColour (*this, isOver(), isDown(), getToggleState())),
                                         StyleSheet::readableOn (beneath, text)));
    g.setFont (14.0f);
    g.drawText (label, inner.getX() + 15, inner.getY(), juce::jmax (0, textWidth), h,
                juce::Justification::centredLeft, true);

    if (const auto logo = getNormalImage(); logo.isValid())
    {
        const juce::Rectangle<float> area ((float) (inner.getX() + textWidth + 1), (float) inner.getY() + 1.0f,
                                           (float) juce::jmax (0, w - textWidth - 2), (float) juce::jmax (0, h - 2));
        g.setOpacity (1.0f);
        g.drawImage (logo, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
}
