/*
 * Exercises the curve and image drawing helpers on in-memory images and paths, with no window on
 * screen. The curve tests build a path by hand, then check either the outline that closes it to a
 * baseline or the alpha and contrast of the pixels drawn. Those pixels depend on the look attached
 * to the component as well as on its size, so each of these tests attaches a style sheet first and
 * detaches it at the end. The tile test draws one picture twice, in tiles and whole, and compares
 * the two images.
 */
#include "ui/SharedPainting.h"
#include "ContrastProbe.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A path step cut down to its kind and end point. Control points are dropped, so a comparison of
// these would not notice a curve that bends differently between the same ends.
struct Element { juce::Path::Iterator::PathElementType type; float x, y; };

// Flattens a path into a list that can be indexed and compared with a table.
std::vector<Element> elementsOf (const juce::Path& path)
{
    std::vector<Element> out;
    for (juce::Path::Iterator it (path); it.next();)
    {
        // JUCE's iterator puts the end point in a different pair for each kind of step: x1, y1 for
        // a move or a line, x2, y2 for a quadratic and x3, y3 for a cubic. The earlier pairs of a
        // curve are its control points.
        const bool cubic = it.elementType == juce::Path::Iterator::cubicTo;
        const bool quad = it.elementType == juce::Path::Iterator::quadraticTo;
        out.push_back ({ it.elementType, cubic ? it.x3 : quad ? it.x2 : it.x1, cubic ? it.y3 : quad ? it.y2 : it.y1 });
    }
    return out;
}
} // namespace

TEST (CurvePaths, ClosingToTheBaselineWalksTheFirstSubPathOnly)
{
    juce::Path curve;
    curve.startNewSubPath (10.0f, 20.0f);
    curve.lineTo (30.0f, 5.0f);
    curve.quadraticTo (40.0f, 0.0f, 50.0f, 25.0f);
    curve.closeSubPath();
    curve.startNewSubPath (200.0f, 2.0f); // a second sub-path: ignored
    curve.lineTo (210.0f, 3.0f);

    const auto area = closeCurveToBaseline (curve, 30.0f);
    const auto e = elementsOf (area);
    using T = juce::Path::Iterator;
    // Stops the test on a wrong count, because the loop below runs to e.size() and would read past
    // the five expected entries if there were more.
    ASSERT_EQ (e.size(), 5u);
    // The right edge is that of the whole path's bounds, second sub-path included, so it is 210
    // here and not the 50 where the first sub-path ends.
    const float right = curve.getBounds().getRight();
    // The area starts on the baseline under the first point, climbs to it, follows the curve and
    // drops back to the baseline at 30. The curve's own closing step does not reappear.
    const Element expected[] = { { T::startNewSubPath, 10.0f, 30.0f }, { T::lineTo, 10.0f, 20.0f }, { T::lineTo, 30.0f, 5.0f },
                                 { T::quadraticTo, 50.0f, 25.0f }, { T::lineTo, right, 30.0f } };
    for (size_t i = 0; i < e.size(); ++i)
    {
        EXPECT_EQ (e[i].type, expected[i].type) << i;
        EXPECT_FLOAT_EQ (e[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ (e[i].y, expected[i].y) << i;
    }
}

TEST (CurvePaths, TheFillFadesOutAtItsBaseline)
{
    StyleSheet style;
    juce::Component c;
    c.setLookAndFeel (&style);
    c.setSize (200, 100);

    // Each call draws into a fresh, fully transparent image, so the alpha found at a pixel is what
    // the helper put there and nothing else.
    const auto draw = [&c] (const juce::Path& curve, float baseline)
    {
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        drawCurveWithFill (g, c, curve, baseline);
        return image;
    };

    // A flat curve on its baseline: only the line, no fill above or below it.
    juce::Path flat;
    flat.startNewSubPath (0.0f, 50.0f);
    flat.lineTo (200.0f, 50.0f);
    const auto line = draw (flat, 50.0f);
    EXPECT_GT (line.getPixelAt (100, 50).getAlpha(), 0);
    EXPECT_EQ (line.getPixelAt (100, 40).getAlpha(), 0);

    // A curve along the bottom over a baseline at the top: faint near the top, strong below.
    juce::Path low;
    low.startNewSubPath (0.0f, 95.0f);
    low.lineTo (200.0f, 95.0f);
    const auto top = draw (low, 0.0f);
    EXPECT_LT (top.getPixelAt (100, 5).getAlpha(), top.getPixelAt (100, 85).getAlpha());
    const auto bottom = draw (flat, 100.0f); // baseline at the bottom: fades toward it
    EXPECT_GT (bottom.getPixelAt (100, 55).getAlpha(), bottom.getPixelAt (100, 97).getAlpha());

    // The image stays 200 wide and the curve is the one that drew a line above. The component
    // alone shrinks, so the blank result shows that its width decides.
    c.setSize (19, 100); // too narrow: nothing
    EXPECT_TRUE (uitest::isBlank (draw (flat, 50.0f)));
    c.setLookAndFeel (nullptr);
}

TEST (CurvePaths, TheLineStandsOutFromItsPlateAndItsFillInEveryReachableTheme)
{
    // Measured from the drawn pixels: the line's own row against the bare plate above it and
    // the fill below it, from the middle of the view out to its edges.
    for (auto seed : uitest::reachableThemes())
    {
        StyleSheet style;
        style.setSeedColour (seed);
        juce::Component c;
        c.setLookAndFeel (&style);
        c.setSize (200, 100);
        const auto plate = style.findColour (StyleSheet::backgroundColourId);
        // The first case hands the helper no colour and fills the image with the theme's
        // background. The second passes the very colour lying under the curve, a 33 % shade over
        // that background.
        for (const auto& [what, given] : { std::pair<const char*, std::optional<juce::Colour>> { "background", {} },
                                           { "shade", plate.overlaidWith (style.findColour (StyleSheet::shadeColourId).withAlpha (0.33f)) } })
        {
            const auto under = given.value_or (plate);
            juce::Image image (juce::Image::ARGB, 200, 100, true);
            {
                // The context lives in its own block so that it is finished with the image before
                // any pixel is read.
                juce::Graphics g (image);
                g.fillAll (under);
                juce::Path curve;
                curve.startNewSubPath (0.0f, 30.5f); // the stroke covers row 30 whole
                curve.lineTo (200.0f, 30.5f);
                drawCurveWithFill (g, c, curve, 90.0f, given);
            }
            for (int x : { 100, 60, 20, 3 })
            {
                const auto line = image.getPixelAt (x, 30);
                EXPECT_GE (StyleSheet::contrastRatio (line, image.getPixelAt (x, 20)), StyleSheet::visibleContrast)
                    << what << " at x " << x << " in the theme of " << seed.toString();
                // Row 40 lies about 16 % of the way from the curve at 30.5 to the baseline at 90,
                // where the fill has faded only a little.
                EXPECT_GE (StyleSheet::contrastRatio (line, image.getPixelAt (x, 40)), StyleSheet::visibleContrast)
                    << what << " at x " << x << " in the theme of " << seed.toString();
            }
        }
        c.setLookAndFeel (nullptr);
    }
}

TEST (CurvePaths, KernedFontIsPoppinsWithTheKerning)
{
    const auto font = kernedFont (12.0f, 0.075f);
    EXPECT_EQ (font.getTypefaceName(), "Poppins");
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.075f);
    // The kerning factor is a proportion of the font's height: 0.075 at height 12 adds about 0.9
    // to each character, so the kerned text must measure wider.
    EXPECT_GT (font.getStringWidthFloat ("Rate"), kernedFont (12.0f, 0.0f).getStringWidthFloat ("Rate"));
}

TEST (ImageTiles, DrawingInTilesLeavesTheSamePixelsAsOneDraw)
{
    // A translucent overlay of an odd size, drawn over a background under clips made of
    // scattered areas (as a window's repaint is), must leave exactly what one whole draw leaves.
    juce::Image overlay (juce::Image::ARGB, 301, 133, true);
    // A fixed seed gives the same overlay in each run, so a failure can be repeated. Alpha is
    // random too, which makes a pixel blended twice or missed show up.
    juce::Random random (7);
    for (int y = 0; y < overlay.getHeight(); ++y)
        for (int x = 0; x < overlay.getWidth(); ++x)
            overlay.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) (x % 256), (juce::uint8) y,
                                                    (juce::uint8) random.nextInt (256)));
    struct Case { const char* what; juce::RectangleList<int> clip; int tile, x = 0, y = 0; float scale = 1.0f; };
    juce::RectangleList<int> scattered;
    // The areas are picked for their edges: one runs past the overlay's 301 by 133, one is a
    // single pixel, and the one at 63 covers 63 to 65, across the border between 64-pixel tiles.
    for (const auto& r : { juce::Rectangle<int> (3, 5, 40, 7), { 250, 0, 60, 140 }, { 120, 60, 1, 1 }, { 63, 63, 3, 3 } })
        scattered.add (r);
    const Case cases[] = {
        { "scattered areas", scattered, 64 },
        { "all of it", juce::RectangleList<int> (juce::Rectangle<int> (0, 0, 320, 150)), 64 },
        { "tiles larger than the image", scattered, 512 },
        { "small tiles", scattered, 5 },
        { "placed off the origin", scattered, 64, 7, -3 },
        { "a scaled context (drawn whole)", scattered, 64, 7, 3, 1.5f },
    };
    for (const auto& c : cases)
    {
        juce::Image tiled (juce::Image::ARGB, 320, 150, true), whole (juce::Image::ARGB, 320, 150, true);
        for (auto* image : { &tiled, &whole })
        {
            juce::Graphics g (*image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, 320.0f, 150.0f, false));
            g.fillAll();
            // The clip is set before the scale is added, so its rectangles stay in image pixels
            // even in the scaled case.
            g.reduceClipRegion (c.clip);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (image == &tiled)
                drawImageInTiles (g, overlay, c.x, c.y, c.tile);
            else
                g.drawImageAt (overlay, c.x, c.y);
        }
        EXPECT_TRUE (uitest::sameImages (tiled, whole)) << c.what;
    }
}
