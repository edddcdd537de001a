#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's look and feel. Every view reads the maker's colour identifiers (10000 to
    10034) from it; most follow one seed colour, a few are fixed. */
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        outlineColourId = 10002,
        complementColourId = 10005,
        textColourId = 10006,
        textAltColourId = 10007,
        blend25ColourId = 10008,
        blend50ColourId = 10009,
        blend75ColourId = 10010,
        panelHighlightColourId = 10017,
        accentColourId = 10020,
        seedColourId = 10021,
        tintColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        muteColourId = 10028,
        soloColourId = 10029,
        orangeRedColourId = 10030,
        softFillColourId = 10031,
        softAccentColourId = 10032,
        whiteColourId = 10033,
        shadeColourId = 10034
    };

    StyleSheet();

    /** The icon of a modulator kind (0 to 8); an empty path for other codes. */
    juce::Path getModulatorIcon (int type) const;

    /** Icons the framework hands to parameters and modulators; filled in with the drawables. */
    juce::Path modulatorIcons[9];
};
