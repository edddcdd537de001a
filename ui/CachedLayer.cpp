#include "CachedLayer.h"

#include "ui/SharedPainting.h"

#include <cstring>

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
    else
        g.drawImage (layer, juce::Rectangle<float> ((float) w, (float) h));
}
