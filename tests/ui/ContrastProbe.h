#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/StyleSheet.h"

#include <algorithm>
#include <vector>

namespace uitest
{
/** A software renderer that measures every glyph it draws: the colour the text is drawn in
    (its fill at the glyph, with the opacity in force) against the pixels already drawn under
    the glyph's box (their median by luminance, so the stroke of a neighbouring letter does not
    count). Paint a component through it (see measureText) and read the glyphs' ratios. */
class ContrastProbe : public juce::LowLevelGraphicsContext
{
public:
    struct Glyph
    {
        juce::Rectangle<int> area;  // on the image
        juce::Colour text, plate;   // the plate opaque; the text as it lands on it
        float ratio = 21.0f;
    };

    explicit ContrastProbe (juce::Image& target) : image (target), inner (target) { states.emplace_back(); }

    std::vector<Glyph> glyphs;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        inner.setOrigin (o);
        state().transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (state().transform);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        inner.addTransform (t);
        state().transform = t.followedBy (state().transform);
    }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override { inner.saveState(); states.push_back (state()); }
    void restoreState() override
    {
        inner.restoreState();
        if (states.size() > 1)
            states.pop_back();
    }
    void beginTransparencyLayer (float opacity) override
    {
        inner.beginTransparencyLayer (opacity);
        states.push_back (state());
        state().layerOpacity *= opacity;
    }
    void endTransparencyLayer() override
    {
        inner.endTransparencyLayer();
        if (states.size() > 1)
            states.pop_back();
    }
    void setFill (const juce::FillType& f) override { inner.setFill (f); state().fill = f; }
    void setOpacity (float o) override { inner.setOpacity (o); state().opacity = o; }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { inner.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { inner.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { inner.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { inner.drawLine (l); }
    void setFont (const juce::Font& f) override { inner.setFont (f); state().font = f; }
    const juce::Font& getFont() override { return inner.getFont(); }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        measure (glyphNumber, t);
        inner.drawGlyph (glyphNumber, t);
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        float opacity = 1.0f, layerOpacity = 1.0f;
        juce::Font font;
    };
    State& state() { return states.back(); }

    void measure (int glyphNumber, const juce::AffineTransform& t)
    {
        const auto& font = state().font;
        juce::Path outline;
        if (auto face = font.getTypefacePtr())
            face->getOutlineForGlyph (glyphNumber, outline);
        if (outline.isEmpty())
            return; // a space
        const auto glyphTransform = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (t);
        const auto local = outline.getBoundsTransformed (glyphTransform);
        if (! inner.clipRegionIntersects (local.getSmallestIntegerContainer()))
            return;
        const auto area = outline.getBoundsTransformed (glyphTransform.followedBy (state().transform))
                              .getSmallestIntegerContainer()
                              .getIntersection (image.getBounds());
        if (area.isEmpty())
            return;

        Glyph glyph;
        glyph.area = area;
        glyph.plate = medianPlate (area);
        glyph.text = glyph.plate.overlaidWith (fillAt (local.getCentre()));
        glyph.ratio = StyleSheet::contrastRatio (glyph.plate, glyph.text);
        glyphs.push_back (glyph);
    }

    juce::Colour fillAt (juce::Point<float> where)
    {
        const auto& fill = state().fill;
        const float alpha = state().opacity * state().layerOpacity;
        juce::Colour c = fill.colour;
        if (fill.isGradient())
        {
            const auto& grad = *fill.gradient;
            const auto p = where.transformedBy (fill.transform.inverted());
            const auto span = grad.point2 - grad.point1;
            double proportion = 0.0;
            if (grad.isRadial)
                proportion = p.getDistanceFrom (grad.point1) / juce::jmax (1.0e-6f, span.getDistanceFromOrigin());
            else
                proportion = ((p - grad.point1).getDotProduct (span)) / juce::jmax (1.0e-6f, span.getDotProduct (span));
            c = grad.getColourAtPosition (juce::jlimit (0.0, 1.0, proportion));
        }
        else if (fill.isTiledImage())
        {
            c = juce::Colours::transparentBlack; // not measured
        }
        return c.withMultipliedAlpha (alpha);
    }

    juce::Colour medianPlate (juce::Rectangle<int> area) const
    {
        std::vector<std::pair<float, juce::Colour>> pixels;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = juce::Colours::black.overlaidWith (image.getPixelAt (x, y));
                pixels.emplace_back (StyleSheet::contrastRatio (c, juce::Colours::black), c);
            }
        std::nth_element (pixels.begin(), pixels.begin() + (long) pixels.size() / 2, pixels.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        return pixels[pixels.size() / 2].second;
    }

    juce::Image& image;
    juce::LowLevelGraphicsSoftwareRenderer inner;
    std::vector<State> states;
};

/** Paints a component (and its children) through a ContrastProbe into an opaque picture over
    `behind`; returns the glyphs it drew. */
inline std::vector<ContrastProbe::Glyph> measureText (juce::Component& c, juce::Colour behind, juce::Image* picture = nullptr)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    {
        juce::Graphics fill (image);
        fill.fillAll (behind.withAlpha (1.0f));
    }
    ContrastProbe probe (image);
    {
        juce::Graphics g (probe);
        c.paintEntireComponent (g, true);
    }
    if (picture != nullptr)
        *picture = image;
    return probe.glyphs;
}

/** Seeds across the colour panel's whole reach (hue 0..1, saturation 0.1..0.66, brightness
    0.05..0.95): every sixth of the hue wheel, the saturation limits and middle, brightnesses
    from the darkest to the lightest either side of the point where the scheme turns light;
    and the default seed. */
inline std::vector<juce::Colour> reachableThemes()
{
    std::vector<juce::Colour> seeds { StyleSheet::defaultSeed() };
    for (int hue = 0; hue < 6; ++hue)
        for (float saturation : { 0.1f, 0.38f, 0.66f })
            for (float brightness : { 0.05f, 0.3f, 0.49f, 0.5f, 0.72f, 0.95f })
                seeds.push_back (juce::Colour ((float) hue / 6.0f, saturation, brightness, 1.0f));
    return seeds;
}

/** The glyphs below a ratio, as "ratio at (x, y)" lines for a failure message. */
inline juce::String describeFaintGlyphs (const std::vector<ContrastProbe::Glyph>& glyphs, float least, int maxLines = 12)
{
    juce::StringArray lines;
    for (const auto& g : glyphs)
        if (g.ratio < least && lines.size() < maxLines)
            lines.add (juce::String (g.ratio, 2) + " at " + g.area.toString() + " text " + g.text.toDisplayString (false)
                       + " on " + g.plate.toDisplayString (false));
    return lines.joinIntoString ("\n");
}

inline int countFaintGlyphs (const std::vector<ContrastProbe::Glyph>& glyphs, float least)
{
    return (int) std::count_if (glyphs.begin(), glyphs.end(), [least] (const auto& g) { return g.ratio < least; });
}
} // namespace uitest
