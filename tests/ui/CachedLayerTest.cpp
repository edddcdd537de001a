// Static layers kept in images: redrawn only when what they show changes.
#include "ui/CachedLayer.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

TEST (CachedLayer, RedrawsOnlyWhenItsKeySizeOrScaleChanges)
{
    CachedLayer layer;
    int renders = 0;
    float level = 0.25f;
    auto paint = [&] (juce::Graphics& g) { ++renders; g.setColour (juce::Colours::red); g.fillRect (0.0f, 0.0f, 10.0f, 40.0f * level); };
    auto drawAt = [&] (juce::Image& target, float scale, int w, int h)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        layer.draw (g, w, h, CachedLayer::Key().add (level), paint);
    };

    juce::Image target (juce::Image::ARGB, 80, 80, true);
    drawAt (target, 1.0f, 40, 40);
    drawAt (target, 1.0f, 40, 40);
    EXPECT_EQ (renders, 1);
    EXPECT_EQ (target.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_EQ (target.getPixelAt (5, 12).getAlpha(), 0);

    level = 0.5f;                       // what it shows changed
    drawAt (target, 1.0f, 40, 40);
    EXPECT_EQ (renders, 2);
    EXPECT_EQ (target.getPixelAt (5, 15), juce::Colours::red);
    drawAt (target, 1.0f, 40, 30);      // a new size
    EXPECT_EQ (renders, 3);
    drawAt (target, 2.0f, 40, 30);      // a scaled view gets a sharp layer of its own resolution
    EXPECT_EQ (renders, 4);
    EXPECT_EQ (layer.update (2.0f, 40, 30, CachedLayer::Key().add (level), paint).getWidth(), 80);
    EXPECT_EQ (renders, 4);
    EXPECT_EQ (target.getPixelAt (19, 39), juce::Colours::red);

    // Keys tell apart values that differ in their last bits.
    EXPECT_NE (CachedLayer::Key().add (1.0f).value, CachedLayer::Key().add (std::nextafter (1.0f, 2.0f)).value);
    EXPECT_NE (CachedLayer::Key().add (1).add (2).value, CachedLayer::Key().add (2).add (1).value);
}

TEST (CachedLayer, AScaledViewShowsItsLayerPixelForPixelWhereverItsOriginFalls)
{
    // A view scaled by 1.3 whose origin lies between screen pixels (10.4, 5.6): its layer,
    // rendered at the screen's resolution, lands on the screen unresampled at the nearest whole
    // pixel (10, 6), so the letters and lines in it keep their edges.
    CachedLayer layer;
    const auto key = CachedLayer::Key().add (1);
    auto paint = [] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (12.0f);
        g.drawText ("-18 15k", 2, 2, 36, 14, juce::Justification::centredLeft, false);
        g.fillRect (3.3f, 17.0f, 0.8f, 2.0f);
    };
    juce::Image screen (juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g (screen);
        g.addTransform (juce::AffineTransform::scale (1.3f).translated (10.4f, 5.6f));
        layer.draw (g, 40, 20, key, paint);
    }
    const auto& rendered = layer.update (1.3f, 40, 20, key, paint);
    ASSERT_EQ (rendered.getWidth(), 52);
    int different = 0;
    for (int y = 0; y < rendered.getHeight(); ++y)
        for (int x = 0; x < rendered.getWidth(); ++x)
            different += screen.getPixelAt (10 + x, 6 + y) != rendered.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (different, 0);
}

TEST (CachedLayer, ARegionRepaintedOnItsOwnLandsWhereTheFullPictureHasIt)
{
    // A window at 2.5 times puts a view at 19 on the half screen pixel 47.5. A window system
    // repaints regions on their own, each with its renderer offset by the region's whole-pixel
    // corner; the view's layer must land on the same screen pixels from any region as in the
    // picture painted whole.
    CachedLayer layer;
    const auto key = CachedLayer::Key().add (2);
    auto paint = [] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.fillRect (1.0f, 1.0f, 4.0f, 6.0f);
    };
    const auto viewToScreen = juce::AffineTransform::translation (19.0f, 7.0f).scaled (2.5f);
    auto paintRegion = [&] (juce::Rectangle<int> region)
    {
        juce::Image pixels (juce::Image::ARGB, region.getWidth(), region.getHeight(), true);
        juce::LowLevelGraphicsSoftwareRenderer renderer (pixels, -region.getPosition(), { region.withZeroOrigin() });
        juce::Graphics g (renderer);
        g.addTransform (viewToScreen);
        layer.draw (g, 8, 8, key, paint);
        return pixels;
    };
    const juce::Rectangle<int> whole (0, 0, 80, 50);
    const auto full = paintRegion (whole);
    for (const auto corner : { juce::Point<int> (40, 10), juce::Point<int> (50, 20), juce::Point<int> (61, 31) })
    {
        const auto region = juce::Rectangle<int> (corner.x, corner.y, 30, 19).getIntersection (whole);
        const auto part = paintRegion (region);
        int different = 0;
        for (int y = 0; y < region.getHeight(); ++y)
            for (int x = 0; x < region.getWidth(); ++x)
                different += part.getPixelAt (x, y) != full.getPixelAt (region.getX() + x, region.getY() + y) ? 1 : 0;
        EXPECT_EQ (different, 0) << "the region at " << corner.toString();
    }
}

TEST (CachedLayer, CopyReplacesPixelsInsteadOfBlending)
{
    juce::Image source (juce::Image::ARGB, 20, 10, true);
    source.clear ({ 0, 0, 20, 10 }, juce::Colours::blue.withAlpha (0.5f));
    juce::Image target (juce::Image::ARGB, 20, 10, true);
    target.clear ({ 0, 0, 20, 10 }, juce::Colours::red);
    CachedLayer::copyPixels (source, target);
    EXPECT_EQ (target.getPixelAt (3, 3), source.getPixelAt (3, 3));

    juce::Image larger (juce::Image::ARGB, 40, 20, true);
    larger.clear ({ 0, 0, 40, 20 }, juce::Colours::red);
    CachedLayer::copyPixels (source, larger);  // another size: stretched over a cleared image
    EXPECT_EQ (larger.getPixelAt (20, 10).getAlpha(), source.getPixelAt (10, 5).getAlpha());
}

TEST (CachedLayer, DrawsAsIfDrawnDirectlyWhateverColourWasLeftSetAndRendersAgainWhenAllAreInvalidated)
{
    // A layer drawn after the caller left a faint colour set (a handle's, say) looks as the
    // same drawing made straight onto the target.
    CachedLayer layer;
    int renders = 0;
    auto paint = [&] (juce::Graphics& g) { ++renders; g.setColour (juce::Colours::white); g.fillRect (0, 0, 10, 10); };
    juce::Image target (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (target);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::red.withAlpha (0.3f));
        layer.draw (g, 20, 20, CachedLayer::Key().add (1), paint);
    }
    EXPECT_EQ (target.getPixelAt (5, 5), juce::Colours::white);
    EXPECT_EQ (target.getPixelAt (15, 15), juce::Colours::black);

    // A change no key shows (the faces letters are drawn with) reaches every layer.
    CachedLayer::invalidateAll();
    juce::Graphics g (target);
    layer.draw (g, 20, 20, CachedLayer::Key().add (1), paint);
    layer.draw (g, 20, 20, CachedLayer::Key().add (1), paint);
    EXPECT_EQ (renders, 2);
}
