#include "CachedLayer.h"

#include "ui/SharedPainting.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
/** The software renderer's transform from the caller's coordinates to the pixels it draws on.
    JUCE keeps it in a protected member; a member pointer formed in a derived class reaches it
    without changing the renderer. */
struct RendererTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> of (juce::LowLevelGraphicsContext& context)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (renderer == nullptr)
            return std::nullopt;
        return (renderer->*(&RendererTransform::stack))->transform.getTransform();
    }
};

/** The screen pixel nearest a position, chosen alike whether the view is painted whole or as
    part of a region starting anywhere: the renderer offsets a region's transform by whole
    pixels, which puts a view's half-pixel origin below zero in one region and above it in
    another, and adds float error of its own. Rounding half away from zero then picks the pixel
    on either side, and a region repainted on its own lands a row off the full picture; here a
    half always goes the same way, with a margin for that error. */
float nearestPixel (float position)
{
    return std::floor (position + 0.5f + 1.0e-3f);
}

/** Where to draw a layer rendered at the screen's resolution so that it lands on whole screen
    pixels: its top left at the screen pixel nearest the view's origin, one layer pixel to one
    screen pixel. None when the view is rotated or sheared or the layer does not span it. */
std::optional<juce::AffineTransform> pixelAlignedPlacement (juce::Graphics& g, const juce::Image& layer, int w, int h)
{
    const auto toScreen = RendererTransform::of (g.getInternalContext());
    if (! toScreen || toScreen->mat01 != 0.0f || toScreen->mat10 != 0.0f || toScreen->mat00 <= 0.0f || toScreen->mat11 <= 0.0f
        || std::abs ((float) layer.getWidth() - (float) w * toScreen->mat00) > 1.0f
        || std::abs ((float) layer.getHeight() - (float) h * toScreen->mat11) > 1.0f)
        return std::nullopt;
    const auto origin = juce::AffineTransform::translation (nearestPixel (toScreen->mat02), nearestPixel (toScreen->mat12));
    return origin.followedBy (toScreen->inverted());
}
} // namespace

void CachedLayer::copyPixels (const juce::Image& src, juce::Image& dst)
{
    if (! src.isValid() || ! dst.isValid())
        return;
    if (src.getBounds() == dst.getBounds() && src.getFormat() == dst.getFormat())
    {
        const juce::Image::BitmapData from (src, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (dst, juce::Image::BitmapData::writeOnly);
        const size_t lineBytes = (size_t) (from.width * from.pixelStride);
        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), lineBytes);
        return;
    }
    dst.clear (dst.getBounds());
    juce::Graphics (dst).drawImage (src, dst.getBounds().toFloat());
}

const juce::Image& CachedLayer::update (float newScale, int w, int h, const Key& k,
                                       const std::function<void (juce::Graphics&)>& render)
{
    if (image.isValid() && k.value == key && w == width && h == height && newScale == scale && generation == generationNow)
        return image;
    generation = generationNow;
    scale = newScale;
    const int iw = juce::jmax (1, juce::roundToInt ((float) w * scale)), ih = juce::jmax (1, juce::roundToInt ((float) h * scale));
    if (image.getWidth() != iw || image.getHeight() != ih || image.hasAlphaChannel() == opaque)
        image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
    else
        image.clear (image.getBounds());
    juce::Graphics ig (image);
    ig.addTransform (juce::AffineTransform::scale ((float) iw / (float) w, (float) ih / (float) h));
    render (ig);
    key = k.value;
    width = w;
    height = h;
    return image;
}

void CachedLayer::draw (juce::Graphics& g, int w, int h, const Key& k, const std::function<void (juce::Graphics&)>& render)
{
    if (w <= 0 || h <= 0)
        return;
    const auto& layer = update (g.getInternalContext().getPhysicalPixelScaleFactor(), w, h, k, render);
    // As if drawn directly: whatever translucent colour the caller last set (an image is drawn
    // at the current colour's opacity) must not fade the layer.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    if (layer.getWidth() == w && layer.getHeight() == h)
        drawImageInTiles (g, layer);
    else if (const auto placement = pixelAlignedPlacement (g, layer, w, h))
    {
        // A scaled view seldom starts on a whole screen pixel: stretched over its exact area,
        // the layer would be resampled and its letters and lines blurred into their plates.
        // Whole-pixel placement is blitted as it is (the nearest pixel absorbs float error).
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (layer, *placement);
    }
    else
        g.drawImage (layer, juce::Rectangle<float> ((float) w, (float) h));
}
