/*
 * Draws a toggle button by hand: lookFor() picks the colours from the theme and the state, and
 * paintButton() lays down plate, outline and tinted icon with them.
 */
#include "library/ui/SearchSwitch.h"

#include "ui/SharedPainting.h"

SearchSwitch::SearchSwitch (const juce::String& name, StyleSheet::Icon iconToShow, const juce::String& tooltip)
    : juce::DrawableButton (name, juce::DrawableButton::ImageFitted), icon (iconToShow)
{
    setClickingTogglesState (true);
    setTooltip (tooltip);
}

SearchSwitch::Look SearchSwitch::lookFor (bool on, bool highlighted) const
{
    // The page is see-through: the switch sits on the window's background.
    const auto background = findColour (StyleSheet::backgroundColourId).withAlpha (1.0f);
    const auto text = StyleSheet::readableOn (background, findColour (StyleSheet::textColourId).withAlpha (1.0f));
    if (on)
    {
        // Lit, the plate takes the text colour and the icon starts from the background colour, the
        // reverse of the page. Hovering moves the plate 12 % towards the background.
        const auto plate = highlighted ? text.interpolatedWith (background, 0.12f) : text;
        return { plate, plate, StyleSheet::readableOn (background.overlaidWith (plate), background) };
    }
    return { juce::Colours::transparentBlack, text.withAlpha (highlighted ? 0.6f : 0.35f), text.withAlpha (highlighted ? 0.75f : 0.5f) };
}

void SearchSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    // The icon area loses 3 on each side below, so under 6 nothing would be left of it.
    if (area.getWidth() < 6.0f || area.getHeight() < 6.0f)
        return;
    const auto look = lookFor (getToggleState(), highlighted || down);
    const float corner = juce::jmin (5.0f, area.getHeight() / 3.0f);
    g.setColour (look.plate);
    g.fillRoundedRectangle (area, corner);
    g.setColour (look.outline);
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);

    auto* style = StyleSheet::getDefault();
    if (style == nullptr)
        return;
    const auto iconArea = area.reduced (3.0f);
    const auto image = tintedIcon (style->getIcon (icon), look.ink, 2.0f);
    // The icon is treated as a 20 by 20 drawing. A 25 by 20 button leaves 17 by 12, so it is
    // scaled by 0.6 and centred.
    image->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                              .getTransformToFit ({ 0.0f, 0.0f, 20.0f, 20.0f }, iconArea));
}
