#include "TextPlate.h"

#include "StyleSheet.h"

namespace
{
// A window's plate reaches the screen shaded a little (its bevel, the dimming around it): the
// text has to read on it a good deal darker or lighter than worked out.
constexpr float plateShading = 0.08f;
} // namespace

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
    plate = plate.withAlpha (1.0f);
    const auto reads = [&text] (juce::Colour p)
    { return worstContrastOn (p, StyleSheet::readableOn (p, text), plateShading) >= StyleSheet::readableContrast; };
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

juce::Colour farEndForText (juce::Colour from, juce::Colour wanted, juce::Colour text)
{
    const auto worst = [] (juce::Colour a, juce::Colour b, juce::Colour ink)
    {
        return juce::jmin (StyleSheet::contrastRatio (a, a.overlaidWith (ink)), StyleSheet::contrastRatio (b, b.overlaidWith (ink)));
    };
    auto to = wanted;
    for (int step = 1; step <= 10 && worst (from, to, StyleSheet::readableOn ({ from, to }, text)) < StyleSheet::readableContrast; ++step)
        to = wanted.interpolatedWith (from, (float) step / 10.0f);
    return to;
}

std::pair<juce::Colour, juce::Colour> gradientForText (juce::Colour from, juce::Colour to, juce::Colour text)
{
    // The text that reads on the near end has to read on the far one too: the far end is
    // brought nearer the near one until it does, as shaded as the near one may be.
    const auto top = plateForText (from, text);
    const auto ink = StyleSheet::readableOn (top, text);
    to = to.withAlpha (1.0f);
    auto bottom = to;
    for (int step = 1; step <= 20 && worstContrastOn (bottom, ink, plateShading) < StyleSheet::readableContrast; ++step)
        bottom = to.interpolatedWith (top, (float) step / 20.0f);
    return { top, bottom };
}
