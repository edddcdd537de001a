#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A static layer of a view (a background, a grid, bars) kept in an image and redrawn only
    when what it shows changes: its key, the view's size or the physical pixel scale. The image
    is made at the physical resolution, so an unscaled view copies it pixel for pixel and a
    scaled one stays sharp. Message thread. */
class CachedLayer
{
public:
    /** A hash of what the layer shows, built from its inputs. */
    struct Key
    {
        size_t value = 0x9e3779b9u;
        Key& add (size_t v) noexcept
        {
            value ^= v + 0x9e3779b97f4a7c15ull + (value << 6) + (value >> 2);
            return *this;
        }
        Key& add (float v) noexcept { return add (std::hash<float>() (v)); }
        Key& add (int v) noexcept { return add ((size_t) (juce::uint32) v); }
        Key& add (juce::Colour c) noexcept { return add ((size_t) c.getARGB()); }
    };

    /** Draws the layer at (0, 0) with the size w x h, first rendering it with `render` (into a
        cleared image, in the view's coordinates) when the key, size or scale changed. The
        layer is drawn opaque as rendered, whatever colour g was left with, and in a scaled view
        pixel for pixel onto the screen's pixels (not resampled). */
    void draw (juce::Graphics& g, int w, int h, const Key& key, const std::function<void (juce::Graphics&)>& render);

    /** The layer for a physical pixel scale, rendered first when out of date (for views that
        copy it into an image of their own). */
    const juce::Image& update (float scale, int w, int h, const Key& key, const std::function<void (juce::Graphics&)>& render);
    void invalidate() noexcept { image = {}; }
    /** Makes every layer render again at its next draw: for a change no key shows, such as the
        faces its letters are drawn with. */
    static void invalidateAll() noexcept { ++generationNow; }

    /** Replaces dst's pixels with src's (a plain copy when both have the same size and format,
        else dst cleared and src drawn over it, stretched to fit). */
    static void copyPixels (const juce::Image& src, juce::Image& dst);

    /** A layer with every pixel opaque may be kept without alpha (cheaper to copy). */
    bool opaque = false;

private:
    juce::Image image;
    size_t key = 0;
    int width = 0, height = 0;
    float scale = 0.0f;
    unsigned generation = 0;
    static inline unsigned generationNow = 1;
};
