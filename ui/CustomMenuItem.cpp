/*
 * Sizes and paints one menu row. The menu asks getIdealSize() for the room the row needs, and
 * paint() hands the current highlight state to paintRow(), which lays the tinted bands first, then
 * the icon, then the text. Measuring and drawing share rowFont(), so the width asked for suits the
 * text drawn.
 */
#include "CustomMenuItem.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& iconToCopy, const juce::String& itemText, bool isTicked)
    : juce::PopupMenu::CustomComponent (true), text (itemText), ticked (isTicked)
{
    // Path and fills are copied, so the row does not need the caller's drawable afterwards; the
    // stroke is 1 thick whatever the original's was.
    icon.setPath (iconToCopy.getPath());
    icon.setFill (iconToCopy.getFill());
    icon.setStrokeFill (iconToCopy.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

namespace
{
juce::Font rowFont() { return kernedFont (12.0f, 0.075f); }
} // namespace

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The text starts right of the icon (a square of the row's height) and keeps a margin at
    // its end, so no row's text is cut short.
    const int textWidth = text.isEmpty() ? 0 : (int) std::ceil (rowFont().getStringWidthFloat (text));
    // A text 120 wide asks for 25 + 4 + 120 + 8 = 157; one 50 wide comes to 87 and gets the
    // minimum of 100.
    idealWidth = juce::jmax (minimumWidth, rowHeight + 4 + textWidth + 8);
    idealHeight = rowHeight;
}

juce::Colour CustomMenuItem::highlightColour (juce::Component& row)
{
    return row.findColour (StyleSheet::outlineColourId).withAlpha (0.5f);
}

juce::Colour CustomMenuItem::tickColour (juce::Component& row)
{
    return row.findColour (StyleSheet::outlineColourId).withRotatedHue (0.15f).withAlpha (0.5f);
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    paintRow (g, isShownHighlighted());
}

void CustomMenuItem::paintRow (juce::Graphics& g, bool highlighted)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> band (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f);
    if (highlighted)
    {
        g.setColour (highlightColour (*this));
        g.fillRect (band);
    }
    // A ticked row that is highlighted gets both bands; the tick's is half transparent, so the
    // highlight shows through.
    if (ticked)
    {
        g.setColour (tickColour (*this));
        g.fillRect (band);
    }

    const bool iconUsable = icon.getPath().getBounds().getWidth() > 0.0f;
    if (text.isEmpty())
    {
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 6) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
        return;
    }

    juce::Rectangle<int> textArea (4, 4, w - 8, h - 8);
    if (iconUsable)
    {
        icon.drawWithin (g, { 2.0f, 4.0f, (float) juce::jmax (0, h - 4), (float) juce::jmax (0, h - 8) },
                         juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid, 1.0f);
        textArea = { h + 4, 0, w - h - 4, h };
    }
    g.setFont (rowFont());
    auto ink = findColour (StyleSheet::textColourId);
    // Only a StyleSheet can adapt the ink to the tint behind it; under another look and feel the
    // plain text colour stays. The highlight counts before the tick.
    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        ink = style->popupMenuText (ink, highlighted ? highlightColour (*this) : ticked ? tickColour (*this) : juce::Colours::transparentBlack);
    g.setColour (ink);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}
