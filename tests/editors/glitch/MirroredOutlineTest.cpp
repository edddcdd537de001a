#include "editors/glitch/MirroredOutline.h"
#include "editors/glitch/StutterViewer.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** How far two pictures of one size differ. */
struct Difference
{
    double mean = 0.0;           // of every channel of every pixel, in levels
    double shareOver = 0.0;      // of the pixels with a channel off by more than the tolerance
};

Difference compare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    long total = 0, over = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int r = std::abs (p.getRed() - q.getRed()), g = std::abs (p.getGreen() - q.getGreen()),
                      b = std::abs (p.getBlue() - q.getBlue());
            total += r + g + b;
            over += juce::jmax (r, g, b) > tolerance ? 1 : 0;
        }
    const double pixels = (double) a.getWidth() * a.getHeight();
    return { (double) total / (3.0 * pixels), (double) over / pixels };
}

juce::Image blankImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}
} // namespace

TEST (MirroredOutline, DrawnColumnByColumnLooksAsDrawnWithPaths)
{
    // The outline drawn column by column into its image, held to the same outline drawn with
    // paths and gradients, over what the stutter view reads from its ring: a window of the ring
    // ending at the write head, read through the block sums the ring publishes. One outline
    // draws every case in turn, as a view keeps its image and tables between paints.
    const int capacity = 48000, total = 36000;
    struct Ring
    {
        const char* name;
        int writeHead;
        bool endsEarly; // a column reads not a number
        std::function<float (int index, juce::Random&)> sample;
    };
    const auto inWindow = [&] (int index, int writeHead, double from, double to)
    {
        const int back = ((writeHead - index) % capacity + capacity) % capacity;
        const double at = 1.0 - (double) back / total; // 0 at the window's left end, 1 at its right
        return back <= total && at >= from && at < to;
    };
    const std::vector<Ring> rings {
        { "silence", 40000, false, [] (int, juce::Random&) { return 0.0f; } },
        { "a loud block", 40000, false, [&] (int i, juce::Random&) { return inWindow (i, 40000, 0.4, 0.55) ? std::sin ((float) i * 0.05f) : 0.0f; } },
        { "louder than the view", 40000, false, [&] (int i, juce::Random&) { return inWindow (i, 40000, 0.2, 0.3) ? 300.0f : 0.001f; } },
        { "noise", 40000, false, [] (int i, juce::Random& r) { return (r.nextFloat() * 2.0f - 1.0f) * std::pow (0.5f, (float) (i / 700 % 9)); } },
        { "across the wrap", 9000, false, [] (int i, juce::Random&) { return i % 100 == 0 ? (float) i / (float) capacity : 0.0f; } },
        { "a sample not a number", 40000, true, [&] (int i, juce::Random& r) { return inWindow (i, 40000, 0.6, 0.6001) ? std::nanf ("") : r.nextFloat() - 0.5f; } },
    };

    MirroredOutline outline, reference;
    std::vector<float> heights;
    for (const auto& ring : rings)
    {
        juce::Random random (7);
        std::vector<float> samples ((size_t) capacity);
        for (int i = 0; i < capacity; ++i)
            samples[(size_t) i] = ring.sample (i, random);
        RingLevels levels;
        levels.allocate (capacity);
        levels.publish (samples.data(), 0, capacity);

        for (auto [w, h] : { std::pair { 541, 95 }, { 300, 60 } })
            for (auto shade : { juce::Colour (0xff262b2e), juce::Colour (0xffd8d2c4) })
            {
                StutterViewer::columnHeights (levels, ring.writeHead, total, w, heights);
                const auto base = shade.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
                auto drawn = blankImage (w, h), withPaths = blankImage (w, h);
                {
                    juce::Graphics g (drawn);
                    outline.paint (g, w, h, shade, base, heights.data(), (int) heights.size());
                }
                {
                    juce::Graphics g (withPaths);
                    reference.paintWithPaths (g, w, h, shade, base, heights.data(), (int) heights.size());
                }
                const auto where = juce::String (ring.name) + ", " + juce::String (w) + " x " + juce::String (h) + ", " + shade.toString();
                EXPECT_EQ ((int) heights.size() < w - 2, ring.endsEarly) << where;
                // The edges' coverage is worked out a little differently from the renderer's.
                const auto d = compare (drawn, withPaths, 12);
                EXPECT_LT (d.mean, 0.25) << where;
                EXPECT_LT (d.shareOver, 0.001) << where;
            }
    }
}
