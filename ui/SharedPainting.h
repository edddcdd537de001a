#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

/** Painting routines that many views share. They read the colour identifiers of the
    component they are given (StyleSheet::ColourIds) and hold no state. Message thread. */

//==============================================================================
// Fonts
/** The font for small captions: the embedded Poppins face at that height, with extra kerning
    (usually 0.075). Italic on request. */
juce::Font kernedFont (float height, float extraKerning = 0.075f, bool italic = false);

/** The same font with the given extra kerning. */
juce::Font kernedFont (const juce::Font& base, float extraKerning);

//==============================================================================
// Position tint: equal widgets differ slightly in hue across the window.
/** The hue rotation for a widget at (x, y) in its parent: (x + y) / 15000 of a turn. */
float positionHueShift (const juce::Component&);

//==============================================================================
// Curves
/** The area under a curve down to a baseline: from (left, baseline) along the curve's first
    sub-path to (right, baseline), left open. */
juce::Path closeCurveToBaseline (const juce::Path& curve, float baselineY);

/** Draws a curve with a translucent fill that is strongest away from the baseline and fades
    to nothing at it; colours contrast with the component's shade colour, and the line stands
    out by 3:1 from the plate it is drawn on (the component's background unless given) and
    from the fill under it. Nothing for components under 20 x 10 px or curves without extent. */
void drawCurveWithFill (juce::Graphics&, juce::Component&, const juce::Path& curve, float baselineY,
                        std::optional<juce::Colour> plate = {});

//==============================================================================
// Plates and backgrounds
/** The background of the program's own combo boxes: a translucent shade with an accent rim
    that brightens toward the bottom. */
void paintComboBackground (juce::Graphics&, juce::Component&);

/** What a combo box's text is read on: the colour behind the box under the shade that
    paintComboBackground lays over it. */
juce::Colour comboPlateOver (juce::Colour behind, juce::Colour shade);

/** The plate a component's text lies on where a panel draws its own plate under its
    controls: the "captionPlate" property (an ARGB value) of the component or its nearest
    parent that names one; the component's background colour otherwise. */
juce::Colour panelPlateUnder (const juce::Component&);

/** What a text field's text and hint lie on: its fill (its background, or the panel colour
    while it is disabled) over the plate under it. Opaque. */
juce::Colour textFieldPlate (const juce::TextEditor& field);

/** The colour of a text field's hint (what it shows while empty): the text colour at half
    strength, made readable on the field (its background over the plate under it). */
juce::Colour hintColourFor (const juce::TextEditor& field, juce::Colour text);

/** Gives each field that hint colour, with its hint text unchanged; only when the colour
    differs from `last` (then kept in it), so calling it from a paint costs nothing. */
void updateHintColours (std::initializer_list<juce::TextEditor*> fields, juce::Colour text, juce::Colour& last);

/** A faint glow whose side follows where the component sits on its monitor. */
void paintPositionGlow (juce::Graphics&, juce::Component&);

/** A plate where paintPositionGlow lights it most (text over the glow reads on this as well as
    on the bare plate). */
juce::Colour positionGlowOver (juce::Colour plate, const juce::Component&);

/** A rounded plate (corner 4) with a lit rim, in the given colour. */
void paintBevelPlate (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour);

/** The translucent plate of every button: its TextButton::buttonOnColourId when on (or when
    the component carries the property "alwaysOn"), else its buttonColourId; lighter under
    the mouse, greyed when disabled; a plain rectangle when the property "square" is true,
    else rounded. Nothing for components under 10 px either way. */
void paintButtonPlate (juce::Graphics&, juce::Component&, bool over, bool down, bool on);

/** The colour paintButtonPlate fills with (before its fade to transparent). */
juce::Colour buttonPlateColour (juce::Component&, bool over, bool down, bool on);

//==============================================================================
// Icons
/** A copy of one of the look's icons in a single colour: its lines stroked in it at that
    thickness, the area it fills (if any) at the icon's own opacity. The icons are line
    drawings: filled instead, a ring becomes a pie and a row of lines becomes nothing. */
std::unique_ptr<juce::DrawablePath> tintedIcon (const juce::DrawablePath& icon, juce::Colour colour, float thickness);

//==============================================================================
// Images
/** Draws an image with its top left at (x, y) a square tile at a time, only the tiles that
    reach the clip: the same pixels as drawImageAt. The toolkit clips a drawn image to the
    repainted areas row by row over the whole image, so an image drawn whole under a few small
    repainted areas costs more in clipping than in drawing. For contexts moved by whole pixels
    only (as components are): a scaled context gets one plain drawImageAt, since tiles resampled
    one by one could show seams, and so should a rotated one. */
void drawImageInTiles (juce::Graphics&, const juce::Image&, int x = 0, int y = 0, int tileSize = 64);
