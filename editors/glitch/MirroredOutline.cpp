#include "MirroredOutline.h"

#include "ui/SharedPainting.h"

#include <cmath>

namespace
{
/** The share of a pixel row covered below an edge that crosses the pixel's column as
    y = a + b t (t from 0 to 1): the mean over t of clamp (r + 1 - y, 0, 1), with u0 = r + 1 - a.
    Exact for a straight edge, as the renderer's own edge table is for an edge within a pixel. */
double rowCoverage (double u0, double b) noexcept
{
    // The integral of clamp (u, 0, 1).
    const auto integral = [] (double u) { return u <= 0.0 ? 0.0 : u < 1.0 ? 0.5 * u * u : u - 0.5; };
    const double cover = std::abs (b) < 1.0e-6 ? u0 - 0.5 * b : (integral (u0) - integral (u0 - b)) / b;
    return juce::jlimit (0.0, 1.0, cover);
}

juce::ColourGradient rimGradient (juce::Colour base, int w, int h)
{
    const auto rim = base.withBrightness (1.0f).withSaturation (0.5f);
    return juce::ColourGradient (rim, (float) w * 0.5f, (float) h * 0.5f,
                                 rim.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), (float) w * 0.25f, (float) h, true);
}
} // namespace

juce::Colour MirroredOutline::columnColours (juce::Colour base, int w, const float* heights, int count, juce::Colour* stops)
{
    for (int i = 0; i < count; ++i)
    {
        const int col = w - 2 - i;
        const float l = heights[i];
        const float o = 1.0f - 2.0f * std::abs ((float) col - (float) w * 0.5f) / (float) w;
        const auto c = base.withBrightness (l * 0.8f + 0.2f).withRotatedHue ((1.0f - l) * 0.3f);
        stops[i] = c.withMultipliedBrightness (o);
        base = base.withMultipliedBrightness (o);
    }
    return base;
}

juce::Path MirroredOutline::topPath (int w, float half, const float* heights, int count)
{
    juce::Path outline;
    outline.preallocateSpace (3 * (count + 2));
    outline.startNewSubPath ((float) w, half);
    for (int i = 0; i < count; ++i)
        outline.lineTo ((float) (w - 2 - i), half - half * heights[i]);
    outline.lineTo (0.0f, half);
    return outline;
}

//==============================================================================
juce::ColourGradient MirroredOutline::fillGradient (int w, float half, int count, juce::Colour rest)
{
    // One stop a column: placing them costs time quadratic in their number (each is inserted
    // in order), so the stops are placed once for a size and only their colours set per paint.
    if (fillStops.getNumColours() != w - 2 || fillStops.point1 != juce::Point<float> ((float) w, half))
    {
        fillStops = juce::ColourGradient ((juce::Colour()), (float) w, half, (juce::Colour()), 0.0f, half, false);
        fillStops.clearColours();
        for (int col = w - 2; col >= 1; --col)
            fillStops.addColour (1.0 - (double) col / w, juce::Colour());
    }
    juce::ColourGradient fill (fillStops);
    for (int i = 0; i < count; ++i)
        fill.setColour (i, stops[(size_t) i]);
    if (count < fill.getNumColours())
    {
        // The outline ended early: only the stops painted so far stay.
        fill.clearColours();
        for (int i = 0; i < count; ++i)
            fill.addColour (fillStops.getColourPosition (i), stops[(size_t) i]);
    }
    if (fill.getNumColours() < 2)
    {
        fill.addColour (0.0, rest);
        fill.addColour (1.0, rest);
    }
    return fill;
}

//==============================================================================
void MirroredOutline::paintWithPaths (juce::Graphics& g, int w, int h, juce::Colour shade, juce::Colour base,
                                      const float* heights, int count)
{
    g.fillAll (shade);
    const float half = (float) h * 0.5f;
    stops.resize ((size_t) count);
    base = columnColours (base, w, heights, count, stops.data());
    g.setGradientFill (fillGradient (w, half, count, base));

    const auto outline = topPath (w, half, heights, count);
    juce::Path shape (outline);
    shape.addPath (outline, juce::AffineTransform::verticalFlip ((float) h));
    g.fillPath (shape);
    g.drawHorizontalLine (h / 2, 0.0f, (float) w);
    g.setGradientFill (rimGradient (base, w, h));
    g.strokePath (shape, juce::PathStrokeType (1.5f));
}

//==============================================================================
void MirroredOutline::paint (juce::Graphics& g, int w, int h, juce::Colour shade, juce::Colour base,
                             const float* heights, int count)
{
    count = juce::jlimit (0, juce::jmax (0, w - 2), count);
    if (w < 2 || h < 2 || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        // Scaled, the paths are drawn at the display's resolution.
        paintWithPaths (g, w, h, shade, base, heights, count);
        return;
    }
    const float half = (float) h * 0.5f;
    stops.resize ((size_t) count);
    const auto rest = columnColours (base, w, heights, count, stops.data());
    traceTop (w, half, heights, count);
    gradientColours (w, half, count, rest);
    drawColumns (w, h, shade);
    drawRim (w, h, topPath (w, half, heights, count), rest);
    drawImageInTiles (g, image);
}

void MirroredOutline::drawRim (int w, int h, const juce::Path& outlineTop, juce::Colour base)
{
    // The picture is symmetric about the centre line, so the rim's edges are worked out for the
    // top half only and its rows copied mirrored to the bottom. Only around the centre line, as
    // far as a mitred corner of the other half's rim reaches (4.5 px past its edge at most), is
    // each half's rim drawn.
    juce::Path rim;
    juce::PathStrokeType (1.5f).createStrokedPath (rim, outlineTop);
    const int outer = juce::jlimit (0, h / 2, (int) std::floor ((float) h * 0.5f - 6.0f));
    juce::Graphics g (image);
    g.setGradientFill (rimGradient (base, w, h));
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, w, outer);
        g.fillPath (rim);
    }
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int r = 0; r < outer; ++r)
            std::memcpy (pixels.getLinePointer (h - 1 - r), pixels.getLinePointer (r), (size_t) (w * pixels.pixelStride));
    }
    // The rim of the mirrored top is the top's rim mirrored.
    addMirrored (rim, (float) h);
    g.reduceClipRegion (0, outer, w, h - 2 * outer);
    g.fillPath (rim);
}

void MirroredOutline::addMirrored (juce::Path& path, float h)
{
    // A mirror image runs the other way round: its outlines go in reversed, so that where the
    // two strokes overlap (along a silent centre line) their windings add up rather than cancel.
    const juce::Path source (path);
    const auto flush = [&]
    {
        if (corners.empty())
            return;
        path.startNewSubPath (corners.back().x, h - corners.back().y);
        for (auto i = corners.size() - 1; i-- > 0;)
            path.lineTo (corners[i].x, h - corners[i].y);
        path.closeSubPath();
        corners.clear();
    };
    for (juce::Path::Iterator it (source); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            flush();
        if (it.elementType == juce::Path::Iterator::closePath)
            flush();
        else // a stroke of straight lines has no curves
            corners.emplace_back (it.x1, it.y1);
    }
    flush();
}

void MirroredOutline::traceTop (int w, float half, const float* heights, int count)
{
    top.resize ((size_t) w + 1);
    int x0 = w;
    float y0 = half;
    top[(size_t) w] = half;
    const auto lineTo = [&] (int x1, float y1)
    {
        y1 = juce::jmax (y1, -1.0e6f); // an endless level would leave no edge to cover from
        for (int x = x1; x < x0; ++x)
            top[(size_t) x] = y1 + (y0 - y1) * (float) (x - x1) / (float) (x0 - x1);
        x0 = x1;
        y0 = y1;
    };
    for (int i = 0; i < count; ++i)
        lineTo (w - 2 - i, half - half * heights[i]);
    lineTo (0, half);
}

void MirroredOutline::gradientColours (int w, float half, int count, juce::Colour rest)
{
    // The gradient's lookup table as the renderer makes it (three entries a pixel of its length).
    const auto fill = fillGradient (w, half, count, rest);
    const int numEntries = juce::jlimit (1, juce::jmax (1, (fill.getNumColours() - 1) << 8), 3 * w);
    table.resize ((size_t) numEntries);
    fill.createLookupTable (table.data(), numEntries);

    // The gradient runs from the right edge (0) to the left (1), read in 1/4096 steps at each
    // pixel's left edge (the renderer moves the gradient half a pixel for that).
    constexpr int scaleBits = 12;
    const float right = (float) w - 0.5f, left = -0.5f;
    const int scale = juce::roundToInt ((double) ((juce::int64) numEntries << scaleBits) / (double) (left - right));
    const int start = juce::roundToInt (right * (float) scale);
    colours.resize ((size_t) w);
    for (int x = 0; x < w; ++x)
        colours[(size_t) x] = table[(size_t) juce::jlimit (0, numEntries - 1, (x * scale - start) >> scaleBits)];
}

void MirroredOutline::drawColumns (int w, int h, juce::Colour shade)
{
    if (image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto at = [&pixels] (int x, int y) { return reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y)); };

    const auto background = shade.getPixelARGB();
    for (int x = 0; x < w; ++x)
        at (x, 0)->set (background);
    for (int y = 1; y < h; ++y)
        std::memcpy (pixels.getLinePointer (y), pixels.getLinePointer (0), (size_t) (w * pixels.pixelStride));

    // The top half (with the centre row when the height is odd), each row also drawn mirrored.
    const int rows = (h + 1) / 2;
    for (int x = 0; x < w; ++x)
    {
        const float a = top[(size_t) x], b = top[(size_t) x + 1] - a;
        const float highest = juce::jmin (a, a + b), lowest = juce::jmax (a, a + b);
        const auto colour = colours[(size_t) x];
        for (int r = juce::jmax (0, (int) std::floor (highest)); r < rows; ++r)
        {
            const int alpha = (float) r >= lowest ? 255 : juce::roundToInt (255.0 * rowCoverage ((double) r + 1.0 - a, b));
            if (alpha <= 0)
                continue;
            for (auto* pixel : { at (x, r), at (x, h - 1 - r) })
            {
                if (alpha >= 255)
                    pixel->set (colour);
                else
                    pixel->blend (colour, (juce::uint32) alpha);
            }
        }
    }
    // The centre line, in the fill's colours.
    for (int x = 0; x < w; ++x)
        at (x, h / 2)->set (colours[(size_t) x]);
}
