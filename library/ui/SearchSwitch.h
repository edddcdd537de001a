#pragma once

#include "ui/StyleSheet.h"

/** One of the search page's on/off switches ("Local", "Online"): on, its icon sits on a lit
    plate in the page's text colour, so the two states differ at a glance in either theme;
    off, only a faint outline and a dimmed icon remain. Clicking toggles it. */
class SearchSwitch : public juce::DrawableButton
{
public:
    SearchSwitch (const juce::String& name, StyleSheet::Icon icon, const juce::String& tooltip);

    /** The plate under the icon (transparent while off) and the icon's colour, for a state. */
    struct Look
    {
        juce::Colour plate, outline, ink;
    };
    Look lookFor (bool on, bool highlighted) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    StyleSheet::Icon icon;
};
