#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A plate for text to lie on. On a plate near mid-grey neither black nor white reaches
    StyleSheet::readableContrast once the plate may reach the screen somewhat darker or lighter
    than worked out: there the plate is moved just far enough away from mid-grey,
    lighter under dark text and darker under light text, for the text readableOn picks to
    read. Any other plate comes back as it is (opaque). */
juce::Colour plateForText (juce::Colour plate, juce::Colour text);

/** How far text in a colour stands out on a plate at the least: its worst ratio on the plate
    and on the plate darker and lighter by the tolerance (a fraction of its brightness). */
float worstContrastOn (juce::Colour plate, juce::Colour ink, float tolerance);
