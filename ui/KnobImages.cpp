/*
 * Supplies the knob's artwork and the arithmetic that turns a proportion into a picture. The SVG
 * documents become drawables through parse, while tint and addGlow recolour finished images pixel
 * by pixel. angleFor is the one mapping from proportion to rotation: SharedKnobCache::build draws
 * each frame at the angle it gives, and frameIndexFor inverts it to pick a frame, so the two must
 * keep the same spacing. The cache from getInstance has to be built before its frames hold a
 * picture.
 */
#include "KnobImages.h"

#include <cmath>

namespace
{
// Track: an open arc over 270 degrees with a dark-to-light radial gradient, 161 x 160.
const char* const trackSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="161" height="160" viewBox="0 0 161 160">
<defs><radialGradient id="t" gradientUnits="userSpaceOnUse" cx="80" cy="64" r="63">
<stop offset="0" stop-color="#222222"/><stop offset="0.89" stop-color="#888888"/><stop offset="1" stop-color="#555555"/>
</radialGradient></defs>
<path d="M 26.8 133.7 A 76 76 0 1 1 134.2 133.7" fill="none" stroke="url(#t)" stroke-width="2"/>
</svg>)SVG";

// Body: a shaded disc with a thick bevelled rim, an inner face and the pointer bar, 133 x 133.
const char* const bodySvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<defs>
<radialGradient id="f" gradientUnits="userSpaceOnUse" cx="66.5" cy="66.5" r="50.5">
<stop offset="0.595" stop-color="#1E1E1E" stop-opacity="0.22"/><stop offset="1" stop-color="#030303" stop-opacity="0.8"/>
</radialGradient>
<linearGradient id="r" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="133">
<stop offset="0" stop-color="#666666"/><stop offset="1" stop-color="#333333"/>
</linearGradient>
<linearGradient id="e" gradientUnits="userSpaceOnUse" x1="0" y1="21" x2="0" y2="112">
<stop offset="0" stop-color="#FFFFFF"/><stop offset="1" stop-color="#000000"/>
</linearGradient>
</defs>
<circle cx="66.5" cy="66.5" r="50.5" fill="url(#f)" stroke="url(#r)" stroke-width="32" stroke-opacity="0.66"/>
<circle cx="67" cy="66" r="46" fill="#444444"/>
<circle cx="66.5" cy="66.5" r="45.5" fill="none" stroke="url(#e)" stroke-width="1" stroke-opacity="0.12"/>
<rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF"/>
</svg>)SVG";

// Highlight: a lit crescent on the upper rim and a soft sheen on the face, 133 x 133.
const char* const highlightSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<defs>
<linearGradient id="c" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="133">
<stop offset="0" stop-color="#FFFFFF" stop-opacity="0.6"/><stop offset="0.3" stop-color="#FFFFFF" stop-opacity="0"/>
<stop offset="0.7" stop-color="#3E3E3E" stop-opacity="0.46"/><stop offset="1" stop-color="#000000" stop-opacity="0.7"/>
</linearGradient>
<radialGradient id="s" gradientUnits="userSpaceOnUse" cx="66.5" cy="40" r="42">
<stop offset="0" stop-color="#FFFFFF" stop-opacity="0.66"/><stop offset="0.575" stop-color="#CCCCCC" stop-opacity="0.2"/>
<stop offset="1" stop-color="#111111" stop-opacity="0"/>
</radialGradient>
<linearGradient id="d" gradientUnits="userSpaceOnUse" x1="0" y1="21" x2="0" y2="112">
<stop offset="0" stop-color="#181818"/><stop offset="1" stop-color="#7E7E7E"/>
</linearGradient>
</defs>
<path fill-rule="evenodd" fill="url(#c)" d="M 66.5 0.5 A 66 66 0 1 1 66.49 0.5 Z M 66.5 16 A 50.5 50.5 0 1 0 66.51 16 Z"/>
<circle cx="66.5" cy="66.5" r="45.5" fill="url(#d)" fill-opacity="0.33"/>
<ellipse cx="66.5" cy="46" rx="36" ry="24" fill="url(#s)"/>
<circle cx="66.5" cy="66.5" r="45.5" fill="none" stroke="url(#c)" stroke-width="1.5"/>
</svg>)SVG";

// Pointer: the bar alone; its glow is added in code (KnobImages::addGlow).
const char* const pointerSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF"/>
</svg>)SVG";
} // namespace

namespace KnobImages
{
const char* document (int layer)
{
    switch (layer)
    {
        case trackLayer: return trackSvg;
        case bodyLayer: return bodySvg;
        case highlightLayer: return highlightSvg;
        case pointerLayer: return pointerSvg;
        default: return "";
    }
}

// Each call parses the text afresh, so the caller owns its drawable. Null also comes back when the
// text is not well-formed XML.
std::unique_ptr<juce::Drawable> parse (int layer)
{
    const juce::String text (document (layer));
    if (text.isEmpty())
        return nullptr;
    if (auto xml = juce::parseXML (text))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}

float angleFor (float proportion)
{
    // 1.5 pi is the sweep and 1.25 pi the start: 0.5 gives 0.75 pi + 1.25 pi = 2 pi, straight up.
    // Nothing is clamped here, so a proportion outside 0 to 1 turns past the ends.
    return proportion * juce::MathConstants<float>::pi * 1.5f + juce::MathConstants<float>::pi * 1.25f;
}

int frameIndexFor (float proportion)
{
    // NaN and both infinities show frame 0, as they have no integer to round to.
    if (! std::isfinite (proportion))
        return 0;
    // Undoing angleFor gives the proportion back: 0.25 becomes 0.25 x 127 = 31.75, so frame 32,
    // while 1.2 becomes 152 and is held at 127.
    const float turned = (angleFor (proportion) - juce::MathConstants<float>::pi * 1.25f) / (juce::MathConstants<float>::pi * 1.5f);
    return juce::jlimit (0, numFrames - 1, juce::roundToInt (turned * (float) (numFrames - 1)));
}

void tint (juce::Image& image, juce::Colour tintColour)
{
    if (! image.isValid())
        return;
    // An image already in ARGB is not copied by this conversion, so the edit also shows through
    // other juce::Image handles to the same pixels; another format gets new pixels first.
    image = image.convertedToFormat (juce::Image::ARGB);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() == 0)
                continue;
            // Hue and saturation come from the tint and the pixel's own are lost: a grey #888888
            // under pure red becomes #880000.
            data.setPixelColour (x, y, tintColour.withBrightness (c.getBrightness()).withAlpha (c.getAlpha()));
        }
}

void addGlow (juce::Image& image, juce::Point<float> centre, float radius, float strength)
{
    if (! image.isValid() || radius <= 0.0f)
        return;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int x0 = juce::jmax (0, (int) (centre.x - radius)), x1 = juce::jmin (data.width, (int) (centre.x + radius) + 1);
    const int y0 = juce::jmax (0, (int) (centre.y - radius)), y1 = juce::jmin (data.height, (int) (centre.y + radius) + 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const float d = centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) / radius;
            if (d >= 1.0f)
                continue;
            // The light falls off quadratically towards the rim: strength 0.5 halfway out gives
            // 0.5 x 0.25 = 0.125, or 31 of 255.
            const float light = strength * (1.0f - d) * (1.0f - d);
            const auto c = data.getPixelColour (x, y);
            // Premultiplied-style addition: light adds to every channel and to the coverage.
            auto add = [light] (juce::uint8 v) { return (juce::uint8) juce::jmin (255, (int) v + (int) (light * 255.0f)); };
            const auto alpha = add (c.getAlpha());
            const float a = (float) c.getAlpha() / 255.0f;
            // setPixelColour takes colours not multiplied by alpha, so the sum is divided by the
            // new coverage: that 31 makes a clear pixel white at alpha 31 and lifts an opaque 100
            // to 131. The 0.001 floor avoids dividing by zero where the light is too faint to
            // raise alpha from 0.
            auto lit = [&] (juce::uint8 v) { return (juce::uint8) juce::jmin (255.0f, ((float) v * a + light * 255.0f) / juce::jmax (0.001f, (float) alpha / 255.0f)); };
            data.setPixelColour (x, y, juce::Colour (lit (c.getRed()), lit (c.getGreen()), lit (c.getBlue()), alpha));
        }
}
} // namespace KnobImages

//==============================================================================
std::shared_ptr<SharedKnobCache> SharedKnobCache::getInstance()
{
    static juce::SpinLock lock;
    // Weak, so the callers' pointers alone keep the cache alive: the frames go with the last one,
    // and the next call starts over with an unbuilt cache. The lock stops two threads from each
    // making one.
    static std::weak_ptr<SharedKnobCache> holder;
    const juce::SpinLock::ScopedLockType sl (lock);
    auto cache = holder.lock();
    if (cache == nullptr)
    {
        cache = std::make_shared<SharedKnobCache>();
        holder = cache;
    }
    return cache;
}

void SharedKnobCache::build (const juce::Image& body)
{
    if (built)
        return;
    const float centre = (float) KnobImages::frameSize / 2.0f;
    for (int j = 0; j < KnobImages::numFrames; ++j)
    {
        juce::Image frame (juce::Image::ARGB, KnobImages::frameSize, KnobImages::frameSize, true);
        juce::Graphics g (frame);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Dividing by 127 puts frame 0 at 225 degrees and frame 127 exactly on the far end, with
        // steps of 270 / 127, about 2.13 degrees.
        const float angle = KnobImages::angleFor ((float) j / (float) (KnobImages::numFrames - 1));
        // The body is laid at the top left and turned about (40, 40), so one that is not 80 x 80
        // would turn off its own centre.
        g.drawImageTransformed (body, juce::AffineTransform::rotation (angle, centre, centre));
        frames[(size_t) j] = frame;
    }
    built = true;
}
