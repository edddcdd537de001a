/*
 * Compares a painted picture with a freshly drawn one, pixel by pixel. The count and the marked
 * copy share one tolerant test, so they agree on which pixels differ. The equality check stands
 * apart and allows no tolerance.
 */
#include "PictureDifference.h"

#include <cstdlib>

namespace testsupport
{
namespace
{
bool pixelsDiffer (juce::Colour p, juce::Colour q)
{
    // A peak mark still falling by a fraction of a pixel with each paint shades its edge by a
    // few steps; anything stale differs by far more.
    const int tolerance = 16;
    // Each channel is judged alone and the limit itself still matches: 16 steps apart is alike, 17
    // differs. Alpha is not compared.
    return std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
           || std::abs (p.getBlue() - q.getBlue()) > tolerance;
}

bool differsAt (const juce::Image::BitmapData& shown, const juce::Image::BitmapData& fresh, int x, int y)
{
    const auto p = shown.getPixelColour (x, y);
    // One match in the same column, at this row or a neighbouring one, clears the pixel. Rows
    // outside the picture are skipped, so the top row is tried against two rows only.
    for (int dy : { 0, -1, 1 })
        if (y + dy >= 0 && y + dy < fresh.height && ! pixelsDiffer (p, fresh.getPixelColour (x, y + dy)))
            return false;
    return true;
}
} // namespace

Difference differenceBetween (const juce::Image& shown, const juce::Image& fresh)
{
    Difference d;
    // Without equal bounds there is no pixel-to-pixel match, and reading fresh at the coordinates
    // of shown could leave its data.
    if (shown.getBounds() != fresh.getBounds())
        return { shown.getWidth() * shown.getHeight(), shown.getBounds() };
    const juce::Image::BitmapData ds (shown, juce::Image::BitmapData::readOnly), df (fresh, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (differsAt (ds, df, x, y))
            {
                ++d.pixels;
                // The area is the smallest box around all differing pixels: (3, 5) and then (7, 2)
                // give x 3, y 2, width 5, height 4.
                d.area = d.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
            }
    return d;
}

juce::Image markedDifferences (const juce::Image& shown, const juce::Image& fresh)
{
    // A copy with pixels of its own, so marking leaves the caller's picture alone and later
    // comparisons never read magenta.
    auto marked = shown.createCopy();
    if (shown.getBounds() != fresh.getBounds())
        return marked;
    const juce::Image::BitmapData ds (shown, juce::Image::BitmapData::readOnly), df (fresh, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (differsAt (ds, df, x, y))
                marked.setPixelAt (x, y, juce::Colours::magenta);
    return marked;
}

bool samePictures (const juce::Image& a, const juce::Image& b)
{
    // Settled first, because an invalid image has no pixel data to read below.
    if (! a.isValid() || ! b.isValid())
        return a.isValid() == b.isValid();
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}
} // namespace testsupport
