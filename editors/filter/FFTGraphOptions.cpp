/*
 * Lays out three rows of three buttons and carries out their clicks. Each button's onClick calls
 * choose() with its row and index; choose() stores the choice, passes it to onChange or the
 * processor, then has refreshToggles() set the toggle states from the stored values. The order in
 * which the constructor adds the buttons therefore defines the numbers stored and passed on.
 */
#include "FFTGraphView.h"

#include "engines/FFTProcessor.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
/** The colour buttons' icon: a small spectrum-like polyline. */
std::unique_ptr<juce::Drawable> colourIcon (juce::ColourGradient stroke)
{
    juce::Path line;
    const juce::Point<float> points[] = { { 0, 10 }, { 1, 8 }, { 3, 0 }, { 5, 8 }, { 6, 8 }, { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } };
    line.startNewSubPath (points[0]);
    for (size_t i = 1; i < std::size (points); ++i)
        line.lineTo (points[i]);
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (line);
    icon->setFill (juce::FillType (juce::Colours::transparentBlack));
    icon->setStrokeFill (juce::FillType (stroke));
    icon->setStrokeType (juce::PathStrokeType (1.2f));
    return icon;
}

// The gradient ends at x = 10 while the icon is 13 wide; the last colour goes on beyond it.
juce::ColourGradient across (juce::Colour from, juce::Colour to) { return juce::ColourGradient (from, 0.0f, 0.0f, to, 10.0f, 0.0f, false); }
} // namespace

FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* p) : processor (p)
{
    const auto text = findColour (StyleSheet::textColourId);
    for (const char* name : { "Out", "In/Out", "Diff" })
        rows[0].add (new juce::TextButton (name));

    auto rainbow = across (juce::Colours::red, juce::Colours::red);
    for (double stop : { 0.2, 0.4, 0.6, 0.8 })
        rainbow.addColour (stop, juce::Colours::red.withRotatedHue ((float) stop));
    auto highlight = across (text, text);
    highlight.addColour (0.5, juce::Colours::orange);
    const juce::ColourGradient strokes[] = { rainbow, across (text, text), highlight };
    int i = 0;
    for (const char* name : { "Spectrum", "Mono", "Highlight" })
    {
        auto* button = new juce::DrawableButton (name, juce::DrawableButton::ImageFitted);
        const auto icon = colourIcon (strokes[i++]);
        // The button keeps its own copy of the drawable, so icon may go at the end of this pass.
        button->setImages (icon.get());
        rows[1].add (button);
    }
    for (const char* name : { "S", "M", "L" })
        rows[2].add (new juce::TextButton (name));

    for (int row = 0; row < 3; ++row)
        for (int index = 0; index < rows[(size_t) row].size(); ++index)
        {
            auto* button = rows[(size_t) row][index];
            button->setTooltip (button->getName());
            // row and index are captured by value, as the loop variables are gone when a click
            // comes.
            button->onClick = [this, row, index] { choose (row, index); };
            addAndMakeVisible (button);
        }
}

void FFTGraphView::GraphOptions::choose (int row, int index)
{
    if (row == 0 || row == 1)
    {
        (row == 0 ? type : colourMode) = index;
        if (onChange)
            onChange (type, colourMode);
    }
    else
    {
        length = index;
        if (processor != nullptr)
            processor->setFFTLengthMs (index == 0 ? 50.0f : (index == 1 ? 100.0f : 250.0f), true);
    }
    refreshToggles();
}

void FFTGraphView::GraphOptions::refreshToggles()
{
    // A choice made while this fails is stored but not shown; visibilityChanged() calls here
    // again.
    if (! isReadyToPaint())
        return;
    const int chosen[] = { type, colourMode, length };
    // Without dontSendNotification a changed toggle could call onClick, and so choose(), again.
    for (size_t row = 0; row < 3; ++row)
        for (int index = 0; index < rows[row].size(); ++index)
            rows[row][index]->setToggleState (index == chosen[row], juce::dontSendNotification);
}

void FFTGraphView::GraphOptions::resized()
{
    const int W = getWidth(), H = getHeight();
    // Three times a gap and a row of buttons make six units of c, plus 36 fixed pixels. For 188 by
    // 156, c is 20 and e is 60: rows start at y = 40, 84 and 128, columns at x = 4, 64 and 124.
    const int c = (H - 36) / 6, e = (W - 8) / 3;
    int y = c + 20;
    for (auto& row : rows)
    {
        for (int index = 0; index < row.size(); ++index)
            row[index]->setBounds (4 + index * e, y, e, c);
        y += c + c + 4;
    }
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // The true counts the buttons as part of the panel, so it stays lit while the mouse is on one
    // of them.
    float brightness = isMouseOverOrDragging (true) ? 1.3f : 1.0f;
    if (isOnDesktop())
        brightness *= 1.5f;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId).withMultipliedBrightness (brightness));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (findColour (StyleSheet::outlineColourId).withMultipliedBrightness (brightness));
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.0f);

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (kernedFont (15.0f, 0.0f, true));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred, false);
    g.setColour (text.withAlpha (0.7f));
    g.setFont (kernedFont (13.0f, 0.0f, true));
    const char* captions[] = { "type", "color", "length" };
    // Each caption's place comes from the bounds of its row's first button, so resized() has to
    // have run.
    for (size_t row = 0; row < 3; ++row)
        if (! rows[row].isEmpty())
            g.drawText (captions[row], 0, rows[row][0]->getY() - 15, getWidth(), 15, juce::Justification::centred, false);
}
