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
    count). Paint a component through it (see measureText) and read the glyphs' ratios.
    It also keeps, for each glyph and for each small filled shape (an icon's lines, an arrow),
    how much of its ink landed on each pixel of its box, so it can be found again in the
    finished picture, after everything painted over it (see measureFinalPixels). */
class ContrastProbe : public juce::LowLevelGraphicsContext
{
public:
    /** Something drawn in one colour: a letter or a mark. */
    struct Inked
    {
        juce::Rectangle<int> area;  // on the image
        juce::Colour drawn;         // the fill as drawn, its opacity included
        // Per pixel of `area`, row by row: the share of its ink drawn there (0..1).
        std::vector<float> ink;
        // Read from the finished picture by measureFinalPixels (ratio 0 when no ink was found).
        juce::Colour finalInk, finalPlate;
        float finalRatio = 21.0f;
    };
    struct Glyph : Inked
    {
        juce::Colour text, plate;   // the plate opaque; the text as it lands on it
        float ratio = 21.0f;
    };
    /** A filled path no larger than maxMarkSize either way (strokes are filled outlines). */
    using Mark = Inked;
    static constexpr int maxMarkSize = 48;

    explicit ContrastProbe (juce::Image& target) : image (target), inner (target) { states.emplace_back(); }

    std::vector<Glyph> glyphs;
    std::vector<Mark> marks;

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
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        const auto area = p.getBoundsTransformed (t.followedBy (state().transform)).getSmallestIntegerContainer()
                              .getIntersection (image.getBounds());
        const auto& fill = state().fill;
        if (area.isEmpty() || area.getWidth() > maxMarkSize || area.getHeight() > maxMarkSize || fill.isTiledImage()
            || ! inner.clipRegionIntersects (p.getBoundsTransformed (t).getSmallestIntegerContainer()))
        {
            inner.fillPath (p, t);
            return;
        }
        Mark mark;
        mark.area = area;
        mark.drawn = fillAt (p.getBoundsTransformed (t).getCentre());
        const auto under = image.getClippedImage (area).createCopy();
        inner.fillPath (p, t);
        mark.ink = inkShares (under, mark);
        marks.push_back (std::move (mark));
    }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { inner.drawLine (l); }
    void setFont (const juce::Font& f) override { inner.setFont (f); state().font = f; }
    const juce::Font& getFont() override { return inner.getFont(); }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto before = glyphs.size();
        measure (glyphNumber, t);
        if (glyphs.size() == before)
        {
            inner.drawGlyph (glyphNumber, t);
            return;
        }
        auto& glyph = glyphs.back();
        const auto under = image.getClippedImage (glyph.area).createCopy();
        inner.drawGlyph (glyphNumber, t);
        glyph.ink = inkShares (under, glyph);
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
        glyph.drawn = fillAt (local.getCentre());
        glyph.text = glyph.plate.overlaidWith (glyph.drawn);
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

    /** The share of the letter on each pixel: how far the pixel moved from what was under it
        toward the text drawn over that (1 where the glyph covers it whole). Clipped parts and
        parts drawn into a transparency layer get 0. */
    std::vector<float> inkShares (const juce::Image& under, const Inked& glyph) const
    {
        std::vector<float> shares;
        shares.reserve ((size_t) glyph.area.getWidth() * (size_t) glyph.area.getHeight());
        for (int y = 0; y < glyph.area.getHeight(); ++y)
            for (int x = 0; x < glyph.area.getWidth(); ++x)
            {
                const auto b = under.getPixelAt (x, y);
                const auto fill = b.overlaidWith (glyph.drawn);
                const auto a = image.getPixelAt (glyph.area.getX() + x, glyph.area.getY() + y);
                const float tr = (float) fill.getRed() - b.getRed(), tg = (float) fill.getGreen() - b.getGreen(),
                            tb = (float) fill.getBlue() - b.getBlue();
                const float span = tr * tr + tg * tg + tb * tb;
                const float moved = ((float) a.getRed() - b.getRed()) * tr + ((float) a.getGreen() - b.getGreen()) * tg
                                    + ((float) a.getBlue() - b.getBlue()) * tb;
                shares.push_back (span < 1.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, moved / span));
            }
        return shares;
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

/** What painting a component through a ContrastProbe left: its letters and marks, and the
    finished picture. */
struct Drawing
{
    std::vector<ContrastProbe::Glyph> glyphs;
    std::vector<ContrastProbe::Mark> marks;
    juce::Image picture;
};

/** Paints a component (and its children) through a ContrastProbe into an opaque picture over
    `behind`. */
inline Drawing measureDrawing (juce::Component& c, juce::Colour behind)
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
    return { std::move (probe.glyphs), std::move (probe.marks), image };
}

/** As measureDrawing; returns the glyphs it drew. */
inline std::vector<ContrastProbe::Glyph> measureText (juce::Component& c, juce::Colour behind, juce::Image* picture = nullptr)
{
    auto drawing = measureDrawing (c, behind);
    if (picture != nullptr)
        *picture = drawing.picture;
    return std::move (drawing.glyphs);
}

/** The marks drawn inside a component painted as part of `root` (within its bounds less a
    2-pixel rim, which leaves out its plate) that left ink on at least `least` pixels. */
inline std::vector<ContrastProbe::Mark> marksWithin (const std::vector<ContrastProbe::Mark>& marks, juce::Component& root,
                                                     juce::Component& c, int least = 4)
{
    const auto area = root.getLocalArea (&c, c.getLocalBounds()).reduced (2);
    std::vector<ContrastProbe::Mark> inside;
    for (const auto& mark : marks)
        if (area.contains (mark.area)
            && std::count_if (mark.ink.begin(), mark.ink.end(), [] (float share) { return share >= 0.33f; }) >= least)
            inside.push_back (mark);
    return inside;
}

/** Reads each glyph or mark again from the finished picture (everything drawn after it
    included, such as the frame's edge shading): its plate is the median of the pixels of its
    box and a pixel around it that hold none of its ink; its ink is the colour its fully covered
    pixels would have, fitted from every pixel with at least a third of its ink (so
    anti-aliasing does not count against it). Sets finalInk, finalPlate and finalRatio. */
template <typename Drawn>
void measureFinalPixels (std::vector<Drawn>& glyphs, const juce::Image& finished)
{
    const auto bounds = finished.getBounds();
    for (auto& glyph : glyphs)
    {
        const auto around = glyph.area.expanded (1).getIntersection (bounds);
        const auto inkAt = [&glyph] (int x, int y)
        {
            if (! glyph.area.contains (x, y) || glyph.ink.empty())
                return 0.0f;
            return glyph.ink[(size_t) ((y - glyph.area.getY()) * glyph.area.getWidth() + x - glyph.area.getX())];
        };
        std::vector<std::pair<float, juce::Colour>> plate;
        for (int y = around.getY(); y < around.getBottom(); ++y)
            for (int x = around.getX(); x < around.getRight(); ++x)
                if (inkAt (x, y) < 0.02f)
                {
                    const auto c = juce::Colours::black.overlaidWith (finished.getPixelAt (x, y));
                    plate.emplace_back (StyleSheet::contrastRatio (c, juce::Colours::black), c);
                }
        glyph.finalRatio = 0.0f;
        if (plate.empty())
            continue;
        std::nth_element (plate.begin(), plate.begin() + (long) plate.size() / 2, plate.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        const auto p = plate[plate.size() / 2].second;

        // Least squares through the plate: pixel = plate + share * (text - plate).
        float sr = 0.0f, sg = 0.0f, sb = 0.0f, ss = 0.0f;
        for (int y = glyph.area.getY(); y < glyph.area.getBottom(); ++y)
            for (int x = glyph.area.getX(); x < glyph.area.getRight(); ++x)
                if (const float share = inkAt (x, y); share >= 0.33f)
                {
                    const auto c = juce::Colours::black.overlaidWith (finished.getPixelAt (x, y));
                    sr += share * (float) (c.getRed() - p.getRed());
                    sg += share * (float) (c.getGreen() - p.getGreen());
                    sb += share * (float) (c.getBlue() - p.getBlue());
                    ss += share * share;
                }
        if (ss <= 0.0f)
            continue;
        const auto channel = [] (juce::uint8 plateValue, float sum, float weight)
        { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) plateValue + sum / weight)); };
        glyph.finalPlate = p;
        glyph.finalInk = juce::Colour (channel (p.getRed(), sr, ss), channel (p.getGreen(), sg, ss), channel (p.getBlue(), sb, ss));
        glyph.finalRatio = StyleSheet::contrastRatio (glyph.finalPlate, glyph.finalInk);
    }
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

/** Which reading of a glyph to judge: as it was drawn, or in the finished picture. */
enum class Reading { asDrawn, finished };

/** The glyphs below a ratio, as "ratio at (x, y)" lines for a failure message. */
inline juce::String describeFaintGlyphs (const std::vector<ContrastProbe::Glyph>& glyphs, float least, int maxLines = 12,
                                         Reading reading = Reading::asDrawn)
{
    juce::StringArray lines;
    const bool finished = reading == Reading::finished;
    for (const auto& g : glyphs)
        if ((finished ? g.finalRatio : g.ratio) < least && lines.size() < maxLines)
            lines.add (juce::String (finished ? g.finalRatio : g.ratio, 2) + " at " + g.area.toString() + " text "
                       + (finished ? g.finalInk : g.text).toDisplayString (false) + " on "
                       + (finished ? g.finalPlate : g.plate).toDisplayString (false));
    return lines.joinIntoString ("\n");
}

inline int countFaintGlyphs (const std::vector<ContrastProbe::Glyph>& glyphs, float least, Reading reading = Reading::asDrawn)
{
    return (int) std::count_if (glyphs.begin(), glyphs.end(), [least, reading] (const auto& g)
                                { return (reading == Reading::finished ? g.finalRatio : g.ratio) < least; });
}
} // namespace uitest
