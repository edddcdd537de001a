/*
 * Draws and edits a rounded search field on top of a juce::Label whose resting text is the word
 * "search". Because that word is real label text, showsPlaceholder() decides whether the field
 * counts as empty, and editorShown() removes it before the user types. Clearing goes through
 * textWasChanged(), which puts the word back, so listeners have to treat "search" as no search.
 */
#include "library/ui/SearchBox.h"

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

SearchBox::SearchBox() : juce::Label ("search", "search")
{
    setJustificationType (juce::Justification::centred);
    // One click opens the editor, a double click is not needed, and losing the focus keeps the
    // typed text instead of discarding it.
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
}

bool SearchBox::showsPlaceholder() const
{
    const auto text = getText();
    return text.isEmpty() || text.containsIgnoreCase ("search") || text == " ";
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);
    // The square at the right end clears the field: at 200 by 24 that is x above 176, where
    // paint() draws the "X".
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);
    juce::Label::mouseDown (e);
}

// setText() calls this method again, but the placeholder is not blank, so the nested call ends
// there.
void SearchBox::textWasChanged()
{
    if (getText().trim().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor->getText().containsIgnoreCase ("search") || editor->getText() == " ")
        editor->setText ({}, false);
    const auto& laf = getLookAndFeel();
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, laf.findColour (StyleSheet::textColourId));
    // The left indent equals the gap in paint(), so the text keeps its place when editing starts:
    // height 24 gives 9. A font 14 high gets a top indent of 5.
    editor->setIndents ((int) (getHeight() * 0.5f * 0.8f), juce::jmax (0, (int) ((getHeight() - editor->getFont().getHeight()) / 2)));
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto& laf = getLookAndFeel();
    const auto text = laf.findColour (StyleSheet::textColourId);
    setColour (juce::TextEditor::textColourId, text);
    const auto bounds = getLocalBounds().toFloat();
    const float h = bounds.getHeight();
    g.setColour (laf.findColour (StyleSheet::shadeColourId).withMultipliedAlpha (1.0f));
    g.fillRoundedRectangle (bounds, h / 2);

    // While the editor is open it draws the text itself, so the label's own text and icons are
    // left out.
    if (getCurrentTextEditor() == nullptr)
    {
        const float gap = h * 0.5f * 0.8f;
        g.setColour (text.withAlpha (0.6f));
        g.setFont (kernedFont (13.0f));
        if (showsPlaceholder())
        {
            const float l = h - 15.0f;
            if (auto* style = dynamic_cast<const StyleSheet*> (&laf))
                style->drawIcon (g, StyleSheet::Icon::search, { bounds.getWidth() - l - gap, (h - l) / 2, l, l }, 0.6f);
            g.drawText ("Search", juce::Rectangle<float> (gap, 2, bounds.getWidth() - gap - l, h - 4), juce::Justification::centredLeft, false);
        }
        else
        {
            const float s = juce::jmax (20.0f, h - 8);
            g.setColour (text);
            g.drawText (getText(), juce::Rectangle<float> (gap, 2, bounds.getWidth() - gap - s, h - 4), juce::Justification::centredLeft, true);
            g.setColour (juce::Colour (0xff8b0000).interpolatedWith (juce::Colour (0xff555555), 0.66f));
            g.setFont (kernedFont (12.0f));
            g.drawText ("X", juce::Rectangle<float> (bounds.getWidth() - s - 4, h / 2 - s / 2, s, s), juce::Justification::centred, false);
        }
    }

    if (getWidth() >= 8 && getHeight() >= 8)
    {
        // Both factors are doubled below, so 0.5 leaves the colours as they are. With mouse and
        // focus together the top is 0.5 * 1.2 * 1.4 = 0.84, a brightness factor of 1.68, capped at
        // full brightness.
        float top = 0.5f, bottom = 0.5f;
        if (isMouseOver (true)) { top *= 1.2f; bottom *= 1.25f; }
        if (hasKeyboardFocus (true)) { top *= 1.4f; bottom *= 1.5f; }
        const auto accent = laf.findColour (StyleSheet::accentColourId);
        const auto panel = laf.findColour (StyleSheet::panelColourId);
        juce::ColourGradient outline (accent.withBrightness (juce::jmin (1.0f, accent.getBrightness() * top * 2.0f)), 0, 0,
                                      panel.withRotatedHue ((float) getWidth() / 15000.0f).withMultipliedBrightness (bottom * 2.0f), 0, h, false);
        g.setGradientFill (outline);
        g.drawRoundedRectangle (bounds.reduced (0.5f), h / 2, 1.0f);
    }
}
