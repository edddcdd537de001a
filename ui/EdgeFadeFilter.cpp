/*
 * Fades a picture's edges by multiplying its pixels with a mask of weights from 0 (gone) to 255
 * (kept). applyEffect() fades a copy of a finished image, while paintFaded() has the painter draw
 * into a scratch image kept between calls and fades just the part around the clip. Both end in
 * fade(), which rebuilds the mask when the image size or fade amount changes.
 */
#include "EdgeFadeFilter.h"

#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"

EdgeFadeFilter::EdgeFadeFilter (float fade)
    : fadeAmount (fade), shared (MySharedData::getInstance())
{
}

EdgeFadeFilter::~EdgeFadeFilter() = default;

int EdgeFadeFilter::borderFor (int width, int height, float fade)
{
    // With a fade of 0.25, 100 x 80 gives min (25, 20, 40) = 20, and 400 x 300 stops at the cap of
    // 40.
    return juce::jmin ((int) ((float) width * fade), (int) ((float) height * fade), 40);
}

void EdgeFadeFilter::rebuildMask (int w, int h)
{
    mask = juce::Image (juce::Image::SingleChannel, w, h, true);
    const int e = borderFor (w, h, fadeAmount);
    const auto& source = shared->edgeFadeMask;
    if (source.isValid())
    {
        // A nine-patch: corners stay square, edges stretch along, the centre fills the rest.
        juce::Graphics g (mask);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        // The source is cut as 16 + 96 + 16 = 128 pixels each way. For w = 200 and e = 20 the
        // columns drawn are 20, 160 and 20 wide; with e = 0 just the centre is drawn.
        const int inner = 96, border = 16;
        const int spans[3][2] = { { 0, e }, { e, w - 2 * e }, { w - e, e } };
        const int rows[3][2] = { { 0, e }, { e, h - 2 * e }, { h - e, e } };
        const int sourceStart[3] = { 0, border, border + inner };
        const int sourceSize[3] = { border, inner, border };
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                if (spans[col][1] > 0 && rows[row][1] > 0)
                    g.drawImage (source, spans[col][0], rows[row][0], spans[col][1], rows[row][1],
                                 sourceStart[col], sourceStart[row], sourceSize[col], sourceSize[row]);
    }
    else
    {
        mask.clear (mask.getBounds(), juce::Colours::white);
    }
    maskWidth = w;
    maskHeight = h;
    maskFade = fadeAmount;
}

void EdgeFadeFilter::fade (juce::Image& image)
{
    fade (image, image.getBounds());
}

// The image must be ARGB, as four bytes per pixel are written. Weights are looked up at image
// positions, so fading a part matches fading the whole; a second pass over the same pixels fades
// them again.
void EdgeFadeFilter::fade (juce::Image& image, juce::Rectangle<int> area)
{
    const int w = image.getWidth(), h = image.getHeight();
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    if (! mask.isValid() || w != maskWidth || h != maskHeight || fadeAmount != maskFade)
        rebuildMask (w, h);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData weights (mask, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int m = *weights.getPixelPointer (x, y);
            if (m == 255)
                continue;
            auto* p = pixels.getPixelPointer (x, y);
            // Scaling alpha along with the colours keeps the pixel premultiplied. For a channel of
            // 200 and m = 128 this is (200 * 129) >> 8 = 100; m = 255 would change nothing, hence
            // the skip above.
            for (int channel = 0; channel < 4; ++channel)
                p[channel] = m == 0 ? 0 : (juce::uint8) ((p[channel] * (m + 1)) >> 8);
        }
    }
}

void EdgeFadeFilter::applyEffect (juce::Image& image, juce::Graphics& g, float, float)
{
    if (image.getWidth() <= 0 || image.getHeight() <= 0)
        return;
    // An image that already is ARGB comes back from the conversion sharing its pixels, so the copy
    // keeps the fade off the caller's image.
    auto faded = image.convertedToFormat (juce::Image::ARGB).createCopy();
    fade (faded);
    g.drawImageAt (faded, 0, 0);
}

void EdgeFadeFilter::paintFaded (juce::Graphics& g, int w, int h, const std::function<void (juce::Graphics&)>& painter)
{
    if (w <= 0 || h <= 0)
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A width of 33 at scale 1.25 gives 41 pixels; toScratch then scales by 41 / 33, not 1.25, so
    // the drawing fills the rounded image exactly.
    const int iw = juce::jmax (1, juce::roundToInt ((float) w * scale)), ih = juce::jmax (1, juce::roundToInt ((float) h * scale));
    // The clip in the scratch image's pixels, widened to whole pixels and by a margin: smooth
    // edges cut by a clip come out a shade different in the pixels along the cut, so the cut
    // is kept outside what reaches the screen.
    const auto toScratch = juce::AffineTransform::scale ((float) iw / (float) w, (float) ih / (float) h);
    const auto area = g.getClipBounds().toFloat().transformedBy (toScratch).getSmallestIntegerContainer()
                          .expanded (2).getIntersection ({ iw, ih });
    if (area.isEmpty())
        return;
    // A kept scratch image is cleared only in the area painted and faded below; older pixels
    // outside it lie beyond g's clip.
    if (scratch.getWidth() != iw || scratch.getHeight() != ih)
        scratch = juce::Image (juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
    else
        scratch.clear (area);
    {
        juce::Graphics sg (scratch);
        // The clip comes before the transform because the area is in scratch pixels, not the
        // painter's coordinates.
        sg.reduceClipRegion (area);
        sg.addTransform (toScratch);
        painter (sg);
    }
    fade (scratch, area);
    if (iw == w && ih == h)
        drawImageInTiles (g, scratch);
    else
        g.drawImage (scratch, juce::Rectangle<float> ((float) w, (float) h));
}
