#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup-menu row of the program's own drawing: an icon, a text and a tick (shown as a
    tinted row). Without a text the icon is stretched across the row. Ideal size 25 high and
    100 wide, or as wide as its icon and whole text need; clicking it chooses the item like any
    other. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& icon, const juce::String& text, bool ticked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    static constexpr int rowHeight = 25, minimumWidth = 100;
    void paint (juce::Graphics&) override;

    /** Draws the row as it looks highlighted or not. */
    void paintRow (juce::Graphics&, bool highlighted);

    /** Whether the row is drawn highlighted: under the mouse or keyboard-highlighted. */
    bool isShownHighlighted() const { return isMouseOver() || isItemHighlighted(); }

    /** The colour of the highlight and of the tick (tinted further). */
    static juce::Colour highlightColour (juce::Component& row);
    static juce::Colour tickColour (juce::Component& row);

    juce::DrawablePath icon;
    juce::String text;
    bool ticked;
};
