#include "StyleSheet.h"

StyleSheet::StyleSheet()
{
    // The fixed colours; the seed-derived palette is set on top of these.
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (muteColourId, juce::Colour (0xffffff00));
    setColour (soloColourId, juce::Colour (0xffadd8e6));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (whiteColourId, juce::Colour (0xffffffff));
    setColour (textColourId, juce::Colours::white.withAlpha (0.9f));
}

juce::Path StyleSheet::getModulatorIcon (int type) const
{
    return juce::isPositiveAndBelow (type, 9) ? modulatorIcons[type] : juce::Path();
}
