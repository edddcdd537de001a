#include "TextPlate.h"

#include "StyleSheet.h"

float worstContrastOn (juce::Colour plate, juce::Colour ink, float tolerance)
{
    float least = 21.0f;
    for (float shade : { 1.0f, 1.0f - tolerance, 1.0f + tolerance })
    {
        const auto p = plate.withAlpha (1.0f).withMultipliedBrightness (shade);
        least = juce::jmin (least, StyleSheet::contrastRatio (p, p.overlaidWith (ink)));
    }
    return least;
}

juce::Colour plateForText (juce::Colour plate, juce::Colour text)
{
    // A window's plate reaches the screen shaded a little (its bevel, the dimming around it):
    // the text has to read on it a good deal darker or lighter than worked out.
    constexpr float shading = 0.08f;
    plate = plate.withAlpha (1.0f);
    const auto reads = [&text] (juce::Colour p)
    { return worstContrastOn (p, StyleSheet::readableOn (p, text), shading) >= StyleSheet::readableContrast; };
    if (reads (plate))
        return plate;
    // Away from the side the text lies on: the text readableOn picks is black or white here.
    const auto ink = StyleSheet::readableOn (plate, text);
    const auto away = ink.getPerceivedBrightness() < plate.getPerceivedBrightness() ? juce::Colours::white : juce::Colours::black;
    auto moved = plate;
    for (int step = 1; step <= 30 && ! reads (moved); ++step)
        moved = plate.overlaidWith (away.withAlpha (0.01f * (float) step));
    return moved;
}
