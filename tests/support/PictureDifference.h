#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
/** Where two pictures of the same size differ (by more than rounding), and how much. */
struct Difference
{
    int pixels = 0;
    juce::Rectangle<int> area;
};

/** The pixels of `shown` that differ from `fresh` (pictures of different sizes differ
    everywhere). A pixel counts only when it differs from `fresh` at its place and a pixel
    above and below: text whose baseline falls on half a pixel is drawn a pixel higher or
    lower depending on where the repainted area starts, which is no stale content. */
Difference differenceBetween (const juce::Image& shown, const juce::Image& fresh);

/** The shown picture with the pixels that differ from the fresh one marked in magenta. */
juce::Image markedDifferences (const juce::Image& shown, const juce::Image& fresh);

/** Two pictures alike pixel for pixel (both invalid counts as alike). */
bool samePictures (const juce::Image& a, const juce::Image& b);
} // namespace testsupport
