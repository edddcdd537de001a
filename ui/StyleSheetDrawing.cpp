// How the StyleSheet draws JUCE's standard widgets.
#include "StyleSheet.h"

#include "ui/SharedPainting.h"
#include "ui/TextPlate.h"

#include <optional>
#include <utility>

namespace
{
// Shared by tooltips, combo boxes, labels and popup menus. Tooltip measuring and drawing both
// depend on it, so a change here resizes the tooltip window along with its text.
constexpr float captionKerning = 0.075f;

/** Fits text into an area, with the given font and colour. */
void fitText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Justification justification, int maxLines, float minScale = 0.7f)
{
    // With the default scale, a line may be squeezed to 70% of its normal width before JUCE
    // shortens it with an ellipsis.
    g.drawFittedText (text, area, justification, maxLines, minScale);
}

juce::Path triangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    return p;
}

/** A table header's faint column names. */
juce::Colour tableHeaderText (const juce::Component& header)
{
    // The plates are chosen against this colour and the column names start from it, so both must
    // keep using this one function.
    return header.findColour (StyleSheet::textColourId).withAlpha (0.5f);
}

/** The ends of a table header's gradient, from the panel's colour towards the accent: where
    no colour would read on both (one lies either side of mid-grey) the accent end is brought
    nearer the panel's, and an end near mid-grey is taken a shade lighter or darker. */
std::pair<juce::Colour, juce::Colour> tableHeaderPlates (const juce::Component& header)
{
    // The background and the column names both get their plates here. The text is therefore tested
    // against the same two colours the header was filled with.
    return gradientForText (header.findColour (StyleSheet::panelColourId), header.findColour (StyleSheet::accentColourId),
                            tableHeaderText (header));
}

/** The attributed text of a tooltip: a first line (before a line break) as a bold title at
    14, the rest at 12 in light grey; text without a line break all at 12 in white. Both are
    made readable on the tooltip's plate, from its top to its bottom (none given: as they are). */
juce::AttributedString tooltipText (const juce::String& text, std::optional<std::pair<juce::Colour, juce::Colour>> plate)
{
    // Without a plate the wanted colour passes through untouched, which is enough for measuring,
    // where colour plays no part.
    const auto ink = [&plate] (juce::Colour wanted)
    { return plate ? StyleSheet::readableOn ({ plate->first, plate->second }, wanted) : wanted; };
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    const auto body = kernedFont (12.0f, captionKerning);
    // Splits at the first break; later ones stay in the body. For "Gain\nTurns it up" the index is
    // 4, giving the runs "Gain\n" and "Turns it up".
    const int lineBreak = text.indexOfChar ('\n');
    if (lineBreak < 0)
    {
        s.append (text, body, ink (juce::Colours::white));
        return s;
    }
    // The title run keeps the line break (hence the + 1), and that is what puts the body on a new
    // line.
    s.append (text.substring (0, lineBreak + 1), kernedFont (14.0f, captionKerning).boldened(), ink (juce::Colours::white));
    s.append (text.substring (lineBreak + 1), body, ink (juce::Colour (0xffd3d3d3)));
    return s;
}

// One layout routine serves both getTooltipBounds, which measures without a plate, and
// drawTooltip, which passes one. Fonts and line breaks must not come to depend on the plate, or
// the measured size would no longer match what is drawn.
juce::TextLayout layOutTooltip (const juce::String& text, float width,
                                std::optional<std::pair<juce::Colour, juce::Colour>> plate = {})
{
    juce::TextLayout layout;
    layout.createLayout (tooltipText (text, plate), width);
    return layout;
}
} // namespace

//==============================================================================
// Buttons
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    // The colour JUCE passes in is ignored: the plate depends on the button itself, its hover and
    // press flags and its toggle state.
    paintButtonPlate (g, button, highlighted, down, button.getToggleState());
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    paintButtonPlate (g, button, highlighted, down, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font takes 70% of the height up to a ceiling of 16: a button 20 high gets 14, and from
    // 23 upwards the size stays at 16.
    return makeFont (juce::jmin ((float) buttonHeight * 0.7f, 16.0f));
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Below 12 pixels either way the button shows its plate without text.
    if (button.getWidth() < 12 || button.getHeight() < 12)
        return;

    // Fixing the lightness makes the text dark on a light theme and light on a dark one, whatever
    // the button's own colour. The hue then shifts with the button's position.
    auto text = button.findColour (juce::TextButton::buttonOnColourId)
                    .brighter (0.3f)
                    .withLightness (isLightTheme() ? 0.14f : 0.86f)
                    .withRotatedHue (positionHueShift (button));
    if (! button.isEnabled())
        text = text.withMultipliedSaturation (0.33f).withAlpha (0.6f);
    // A button that is off has its text pulled towards the middle: lighter on a light theme,
    // darker on a dark one. A button that is on keeps the stronger contrast.
    if (! button.getToggleState())
        text = isLightTheme() ? text.withMultipliedBrightness (1.5f) : text.withMultipliedBrightness (0.66f);
    // The plate fades out downwards (paintButtonPlate): the text reads on it from its first row
    // to its last (two lines at the most, centred). A disabled button's greyed text reads too:
    // it often tells a state ("Up To Date").
    const auto font = getTextButtonFont (button, button.getHeight());
    // Made opaque because the button's translucent plate is laid over it below; the text has to be
    // tested against the final mix.
    const auto beneath = panelPlateUnder (button).withAlpha (1.0f);
    // Hover and press are passed as false, so the text keeps one colour while the mouse moves over
    // the button or presses it.
    const auto fill = buttonPlateColour (button, false, false, button.getToggleState());
    // The distance over which the plate fades to nothing: the height or half the width, whichever
    // is larger. A button of 100 by 24 has a reach of 50.
    const float h = (float) button.getHeight(), reach = (float) juce::jmax (button.getHeight(), button.getWidth() / 2);
    const auto plateAt = [&] (float y) { return beneath.overlaidWith (fill.withMultipliedAlpha (1.0f - juce::jlimit (0.0f, 1.0f, y / reach))); };
    // Samples the plate one font height above and below the middle, enough for two centred lines.
    // With a height of 24, a font height of 16 and a reach of 50, the rows are -4 and 28. The
    // first is clamped to the full plate, the second keeps 44% of it.
    text = readableOn ({ plateAt (h / 2.0f - font.getHeight()), plateAt (h / 2.0f + font.getHeight()) }, text);

    g.setFont (font);
    g.setColour (text);
    fitText (g, button.getButtonText(), button.getLocalBounds().reduced (4), juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The whole component is the switch: a rounded rim around a centred label, with no tick box.
    // Gold marks it as on; off takes a paler, half-saturated version of the text colour.
    const auto on = button.getToggleState();
    const auto text = button.findColour (textColourId);
    const auto colour = on ? juce::Colour (0xffffd700)
                           : text.withAlpha (0.33f).withMultipliedSaturation (0.5f);
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);
    // Three quarters of the height, at most 12: a button 12 high gets 9, and from 16 upwards the
    // size stays at 12.
    g.setFont (makeFont (juce::jmin (h * 0.75f, 12.0f)));
    // The label stays readable when off: only the rim dims.
    g.setColour (on ? colour : text.withAlpha (0.66f));
    fitText (g, button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

//==============================================================================
// Combo boxes, labels, text editors
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    // A box given a plate of its own is opaque: its text reads the same whatever lies behind.
    if (box.isColourSpecified (juce::ComboBox::backgroundColourId))
        g.fillAll (box.findColour (juce::ComboBox::backgroundColourId).withAlpha (1.0f));
    paintComboBackground (g, box);
    // Set on each paint, so a justification chosen elsewhere for this box does not last.
    box.setJustificationType (juce::Justification::centred);

    // The arrow is placed in a square at the right end, its side being the smaller dimension. For
    // a box of 120 by 20 the square starts at x = 100; the tip lies at (110, 13) and the flat top
    // runs from 106 to 114 at y = 9.
    const float m = (float) juce::jmin (width, height);
    const float left = (float) width - m;
    auto arrow = box.findColour (textColourId).withAlpha (0.15f);
    if (! box.isEnabled())
        arrow = arrow.withMultipliedAlpha (0.3f);
    g.setColour (arrow);
    g.fillPath (triangle ({ left + 0.5f * m, 0.65f * m }, { left + 0.7f * m, 0.45f * m }, { left + 0.3f * m, 0.45f * m }));
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&) { return kernedFont (12.0f, captionKerning); }
juce::Font StyleSheet::getLabelFont (juce::Label&) { return kernedFont (12.0f, captionKerning); }
juce::Font StyleSheet::getPopupMenuFont() { return kernedFont (12.0f, captionKerning); }

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While a label is being edited its text editor shows the text, so drawing it here too would
    // put a second copy behind. Tiny labels get background and outline alone.
    if (label.getWidth() >= 10 && label.getHeight() >= 10 && ! label.isBeingEdited())
    {
        auto text = label.findColour (juce::Label::textColourId);
        if (! label.isEnabled())
            text = text.withMultipliedAlpha (0.25f);

        // A password field masks by its role, never by what the text happens to say.
        auto shown = label.getText();
        // One star per character: the masked text keeps its length, so the field still shows how
        // much has been entered.
        if (isPasswordField (label))
            shown = juce::String::repeatedString ("*", shown.length());

        g.setColour (text);
        g.setFont (getLabelFont (label));
        // Allows one line for each 12 pixels of height and never fewer than one: a height of 30
        // gives 2 lines, anything under 24 gives 1.
        g.drawFittedText (shown, label.getLocalBounds().reduced (3), label.getJustificationType(),
                          juce::jmax (1, (int) ((float) label.getHeight() / 12.0f)),
                          label.getMinimumHorizontalScale());
    }

    const auto outline = label.findColour (juce::Label::outlineColourId);
    if (! outline.isTransparent())
    {
        // The outline fades in from nothing at the top to half strength at the bottom. These
        // alphas replace the colour's own, which decides just whether an outline is drawn at all.
        g.setGradientFill (juce::ColourGradient::vertical (outline.withAlpha (0.0f), 0.0f,
                                                           outline.withAlpha (0.5f), (float) label.getHeight()));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A disabled editor takes the panel's colour, so it sinks into the surface around it.
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (panelColourId));
}

namespace
{
// A caret in the colour of its editor's text. The colour is looked up on each paint, so it follows
// a later change of the text colour without the caret being recreated.
class TextColouredCaret : public juce::CaretComponent
{
public:
    explicit TextColouredCaret (juce::TextEditor& owner) : juce::CaretComponent (&owner), editor (owner) {}
    void paint (juce::Graphics& g) override
    {
        // A caret's painting is not clipped to it (JUCE's own is not either): only its bar.
        g.setColour (editor.findColour (juce::TextEditor::textColourId));
        g.fillRect (getLocalBounds());
    }

private:
    juce::TextEditor& editor; // the caret lies inside it
};
} // namespace

juce::CaretComponent* StyleSheet::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The cast yields null for a null owner as well as for other component types, and both go to
    // JUCE's standard caret. The caller takes ownership of the returned component.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (keyFocusOwner))
        return new TextColouredCaret (*editor);
    return LookAndFeel_V4::createCaretComponent (keyFocusOwner);
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The order matters: disabled wins over focus, and a focused but read-only editor falls
    // through to the plain outline, since nothing can be typed there.
    if (! editor.isEnabled())
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId).withAlpha (0.5f));
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    else
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
// Popup menus
std::pair<juce::Colour, juce::Colour> StyleSheet::popupMenuPlates() const
{
    // The two ends of the menu's gradient, both opaque. drawPopupMenuBackground paints with them
    // and popupMenuText tests against them, so they must come from this one place.
    const auto from = colour (panelColourId).withAlpha (1.0f);
    return { from, farEndForText (from, colour (backgroundColourId).darker (0.4f).withAlpha (1.0f), colour (textColourId)) };
}

juce::Colour StyleSheet::popupMenuText (juce::Colour text, juce::Colour band) const
{
    // Tests the text on four colours: both ends of the menu, bare and with the band laid over
    // them. One text colour then serves a row with or without its band, wherever it lies in the
    // menu.
    const auto [from, to] = popupMenuPlates();
    return readableOn ({ from, to, from.overlaidWith (band), to.overlaidWith (band) }, text);
}

void StyleSheet::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    // The outline goes first, centred on the edge. The clip and fill that follow are inset by one
    // pixel, so a ring of the outline stays visible.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    const auto plate = alert.findColour (juce::AlertWindow::backgroundColourId);
    g.setColour (plate);
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // Stays 0 for an alert without an icon, and the text then gets the full width.
    int iconSpaceUsed = 0;
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconRect = alertIconArea().toFloat();
        juce::Path icon;
        juce::Colour colour;
        char character = '!';
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = juce::Colour (0xffff2a00);
        }
        else
        {
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect);
            colour = juce::Colour (0xff00b0b9);
        }
        // The mark in the plate's colour on the icon, moved until it reads there as a letter.
        const auto fill = visibleOn (plate, colour);
        g.setColour (fill);
        g.fillPath (icon);
        g.setColour (readableOn (fill, plate));
        g.setFont (juce::Font (iconRect.getHeight() * 0.7f, juce::Font::bold));
        // A triangle is narrow at the top, so its mark is centred in the lower 70%. On an icon 60
        // high the mark's centre moves from 30 to 39 below the top.
        const auto markArea = type == juce::MessageBoxIconType::WarningIcon ? iconRect.withTrimmedTop (iconRect.getHeight() * 0.3f) : iconRect;
        g.drawText (juce::String::charToString ((juce::juce_wchar) (juce::uint8) character), markArea, juce::Justification::centred, false);
        iconSpaceUsed = alertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The left edge moves past the icon column and the width shrinks by the same amount, which
    // keeps the right edge in place.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth() - iconSpaceUsed,
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const float w = (float) width, h = (float) height;
    // A hue shift, as a fraction of a full turn, that grows with the menu's size: 200 by 300 gives
    // 550 / 15000, about 0.037.
    const float tint = (float) (width + height) * 1.1f / 15000.0f;

    const auto [from, to] = popupMenuPlates();
    // The gradient is radial, centred on the top left corner, and reaches its far colour at the
    // distance of the bottom right one.
    g.setGradientFill (juce::ColourGradient (from, 0.0f, 0.0f, to.withRotatedHue (tint), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setGradientFill (juce::ColourGradient (colour (outlineColourId), 0.0f, 0.0f,
                                             colour (outlineColourId).withRotatedHue (tint), w, h, true));
    // Inset by half a pixel so that the one-pixel line covers whole pixels instead of blurring
    // across two.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    // Here the hue shift follows the header's position, so headers further down the menu differ
    // slightly: x = 0 and y = 120 give 60 / 15000 = 0.004.
    const float tint = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    const auto plate = colour (panelColourId).withRotatedHue (tint);
    g.setColour (plate);
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    // The text gets the plate's own hue shift, then is tested against the shifted plate that was
    // just painted.
    g.setColour (readableOn (plate, findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (tint)));
    // The text sits at the bottom of the upper 80% of the area: with a height of 25 it ends 5
    // pixels above the lower edge.
    g.drawFittedText (sectionName,
                      juce::Rectangle<int> (area.getX() + 12, area.getY(), area.getWidth() - 16,
                                            (int) ((float) area.getHeight() * 0.8f)),
                      juce::Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    // The classic bar: a slot with a shaded thumb reads well on every palette.
    juce::LookAndFeel_V2::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down);
}

//==============================================================================
// Tooltips
juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    // Measured as drawTooltip lays it out, so no line is ever clipped.
    const auto layout = layOutTooltip (tipText, 400.0f);
    // The 17 covers 8 pixels on either side and one spare. Text 120.3 wide gives a window of 138;
    // drawTooltip then lays it out at 126, so rounding cannot wrap a line that fitted here.
    const int w = (int) std::ceil (layout.getWidth()) + 17;
    const int h = (int) std::ceil (layout.getHeight()) + 16;
    // Placed right of and below the pointer, then moved back inside the parent area where it would
    // stick out. It is made smaller just when it exceeds that area.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 20, w, h).constrainedWithin (parentArea);
}

void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = (float) width, h = (float) height;
    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    // Darker downwards, as far as its grey body text still reads on both ends.
    const auto bottom = farEndForText (background.withAlpha (1.0f), background.withMultipliedBrightness (0.66f).withAlpha (1.0f),
                                       juce::Colour (0xffd3d3d3));
    g.setGradientFill (juce::ColourGradient::vertical (background, 0.0f, bottom, h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto outline = findColour (juce::TooltipWindow::outlineColourId);
    g.setGradientFill (juce::ColourGradient::vertical (outline, 0.0f, outline.brighter (0.3f), h));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    // The gradient may be translucent, but readability is judged on opaque versions of its ends.
    // The 8 pixel margins match the padding added in getTooltipBounds.
    layOutTooltip (text, w - 12.0f, std::pair { background.withAlpha (1.0f), bottom.withAlpha (1.0f) })
        .draw (g, { 8.0f, 8.0f, w - 16.0f, h - 16.0f });
}

//==============================================================================
// Table headers
juce::String StyleSheet::tableColumnHeading (const juce::String& columnName)
{
    if (columnName == "User_Name")
        return "User";
    // Capitalises the first letter and leaves the rest alone, so "size" becomes "Size". An empty
    // name stays empty.
    return columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    auto area = header.getLocalBounds();
    const auto [top, bottom] = tableHeaderPlates (header);
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) area.getHeight()));
    g.fillRect (area);
    g.setColour (header.findColour (panelColourId));
    // A one-pixel line along the bottom edge, painted after the gradient because it covers the
    // gradient's last row.
    g.fillRect (area.removeFromBottom (1));
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                        const juce::String& columnName, int, int width, int height,
                                        bool, bool, int columnFlags)
{
    g.setFont (makeFont (13.0f, true));
    // Faint, and readable on the header's gradient from top to bottom.
    const auto [top, bottom] = tableHeaderPlates (header);
    g.setColour (readableOn ({ top, bottom }, tableHeaderText (header)));
    g.drawFittedText (tableColumnHeading (columnName), 4, 4, width - 8, height - 8,
                      juce::Justification::centredLeft, 1);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // Sizes the sort arrow from the header's height. At 30 high, half is 4.5: sorted forwards
        // the apex is at 10.5 and the base at 19.5, pointing up; backwards swaps them, pointing
        // down. In a column 100 wide the base runs from 85 to 94.
        const float h = (float) height, right = (float) width - 6.0f, half = h * 0.15f;
        const float apex = forwards ? h * 0.35f : h * 0.65f;
        const float base = forwards ? apex + 2.0f * half : apex - 2.0f * half;
        g.setColour (palette[complementEntry]);
        g.fillPath (triangle ({ right - half, apex }, { right, base }, { right - 2.0f * half, base }));
    }

    // A one-pixel divider at the column's right edge, drawn last so that it stays on top of the
    // name and the arrow.
    g.setColour (header.findColour (panelColourId));
    g.fillRect (width - 1, 0, 1, height);
}

//==============================================================================
int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Measured at 60% of the tab's depth, with surrounding spaces in the name left out.
    const float textWidth = makeFont ((float) tabDepth * 0.6f).getStringWidthFloat (button.getButtonText().trim());
    const int width = (int) textWidth + 2 * getTabButtonOverlap (tabDepth);
    // The limits apply before the extra 20: at a depth of 30 the width is held between 60 and 240,
    // so the result lies between 80 and 260.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, width) + 20;
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    const auto box = area.reduced (2.0f, area.getHeight() / 4.0f);
    juce::Path p;
    // Built in a unit square, pointing down when open and right when closed; the transform below
    // sets size and place. An area of 16 by 16 leaves a box of 12 by 8, and keeping the
    // proportions gives an 8 by 8 triangle in its middle.
    if (isOpen)
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    p.applyTransform (p.getTransformToScaleToFit (box, true, juce::Justification::centred));

    // Hovering raises the opacity from 0.5 to 0.8.
    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (p);
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    g.setColour (findColour (textColourId).withAlpha (0.15f));
    // Fills the lower right half of the corner, two pixels short of the right and bottom edges: at
    // 20 by 20 the points are (0, 18), (18, 18) and (18, 0).
    g.fillPath (triangle ({ 0.0f, (float) h - 2.0f }, { (float) w - 2.0f, (float) h - 2.0f }, { (float) w - 2.0f, 0.0f }));
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;
    const auto inner = border.subtractedFrom (juce::Rectangle<int> (w, h));
    // Restores the clip region on return, so the exclusion below does not affect later drawing
    // with the same context.
    juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion (inner);
    g.setColour (findColour (backgroundColourId));
    // A one-pixel line just outside the content. With a border of 4 on 200 by 100 the content is
    // 192 by 92 at (4, 4), and the line runs round 194 by 94 at (3, 3).
    g.drawRect (inner.expanded (1), 1);
}
