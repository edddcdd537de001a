#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** A plate for text to lie on. On a plate near mid-grey neither black nor white reaches
    StyleSheet::readableContrast once the plate may reach the screen somewhat darker or lighter
    than worked out: there the plate is moved just far enough away from mid-grey,
    lighter under dark text and darker under light text, for the text readableOn picks to
    read. Any other plate comes back as it is (opaque). */
juce::Colour plateForText (juce::Colour plate, juce::Colour text);

/** How far text in a colour stands out on a plate at the least: its worst ratio on the plate
    and on the plate darker and lighter by the tolerance (a fraction of its brightness). */
float worstContrastOn (juce::Colour plate, juce::Colour ink, float tolerance);

/** The far end of a gradient from `from` for text to lie on: `wanted`, or, where no colour
    would read on both ends (their brightness lies either side of mid-grey), brought nearer
    `from` until one does. */
juce::Colour farEndForText (juce::Colour from, juce::Colour wanted, juce::Colour text);

/** The ends of a gradient for text to lie on, running from `from` towards `to`: the near end
    as plateForText gives it, and the far end brought nearer it until the text readableOn picks
    for the near end reads there as well (where the two lie either side of mid-grey, no colour
    reads on both as they are). Both come back opaque; ends that read already are kept. */
std::pair<juce::Colour, juce::Colour> gradientForText (juce::Colour from, juce::Colour to, juce::Colour text);
