#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The stutter view's level outline: a shape mirrored about the view's centre line whose top
    runs through one height a column, filled with one colour a column (a horizontal gradient),
    over the view's shade, with the centre line and a rim stroked around both halves.

    Unscaled, the shade, the fill and the centre line are drawn column by column into an image
    kept between paints (each pixel's coverage worked out from the outline's edge in its column),
    and only the rim goes through a path; a scaled context gets the picture drawn with paths and
    gradients throughout. Message thread. */
class MirroredOutline
{
public:
    /** `heights`: the outline's heights (in half heights, 0 at the centre line) of the columns
        w - 2 down to 1, in that order; fewer when a column could not be read (the outline then
        runs straight from the last one to the left end). */
    void paint (juce::Graphics&, int w, int h, juce::Colour shade, juce::Colour base, const float* heights, int count);

    /** The same picture drawn with paths and gradients. */
    void paintWithPaths (juce::Graphics&, int w, int h, juce::Colour shade, juce::Colour base,
                                const float* heights, int count);

private:
    /** Each column's fill colour (from the right) into `stops`; returns the rim's base colour. */
    static juce::Colour columnColours (juce::Colour base, int w, const float* heights, int count, juce::Colour* stops);
    /** The top edge's y at each whole x from 0 to w (the outline's corners lie on whole x). */
    void traceTop (int w, float half, const float* heights, int count);
    /** The fill's horizontal gradient through the column stops (one a column from the right,
        cut short where the outline ended, the rest colour at both ends when under two). */
    juce::ColourGradient fillGradient (int w, float half, int count, juce::Colour rest);
    /** The colour that gradient gives each pixel column, read as the renderer reads it. */
    void gradientColours (int w, float half, int count, juce::Colour rest);
    void drawColumns (int w, int h, juce::Colour shade);
    void drawRim (int w, int h, const juce::Path& outlineTop, juce::Colour base);
    /** Adds the path's mirror image about y = h / 2, its outlines reversed. */
    void addMirrored (juce::Path&, float h);
    static juce::Path topPath (int w, float half, const float* heights, int count);

    juce::Image image;
    juce::ColourGradient fillStops; // the path drawing's stops for the last size, colours unset
    std::vector<juce::Colour> stops;
    std::vector<float> top;
    std::vector<juce::Point<float>> corners;
    std::vector<juce::PixelARGB> table, colours;
};
