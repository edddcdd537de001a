/*
 * Shared drawing routines and the colour arithmetic that goes with them. Some painters have a
 * companion that computes the colour their result gives over a plate; the two use the same
 * constants or helpers and must change together. The plate behind a control is found by walking up
 * its parents for a "captionPlate" property. The state kept here between calls is the static glow
 * cache, which belongs to the message thread.
 */
#include "SharedPainting.h"

#include "ui/StyleSheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

//==============================================================================
juce::Font kernedFont (float height, float extraKerning, bool italic)
{
    // The faces stay alive as long as a font refers to them.
    auto faces = StyleSheet::Typefaces::obtain();
    return juce::Font (italic ? faces->italic : faces->regular)
        .withHeight (height)
        .withExtraKerningFactor (extraKerning);
}

juce::Font kernedFont (const juce::Font& base, float extraKerning)
{
    return base.withExtraKerningFactor (extraKerning);
}

float positionHueShift (const juce::Component& c)
{
    // The position is relative to the parent: a component at 300, 450 is turned by 750 / 15000 =
    // 0.05 of the hue circle.
    return (float) (c.getX() + c.getY()) / 15000.0f;
}

//==============================================================================
juce::Path closeCurveToBaseline (const juce::Path& curve, float baselineY)
{
    const auto b = curve.getBounds();
    juce::Path area;
    // The outline runs from the baseline at the left edge to the curve, along it, and back to the
    // baseline at the right edge. It stays open, since filling closes it along the baseline.
    area.startNewSubPath (b.getX(), baselineY);

    bool started = false;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        using E = juce::Path::Iterator;
        switch (it.elementType)
        {
            case E::startNewSubPath:
                if (started) // only the first sub-path is used
                {
                    area.lineTo (b.getRight(), baselineY);
                    return area;
                }
                started = true;
                area.lineTo (it.x1, it.y1);
                break;
            case E::lineTo:          area.lineTo (it.x1, it.y1); break;
            case E::quadraticTo:     area.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
            case E::cubicTo:         area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            // Dropped: a close would jump back to the area's first point before the right edge has
            // reached the baseline.
            case E::closePath:       break;
        }
    }
    area.lineTo (b.getRight(), baselineY);
    return area;
}

void drawCurveWithFill (juce::Graphics& g, juce::Component& c, const juce::Path& curve, float baselineY,
                        std::optional<juce::Colour> plate)
{
    const auto bounds = curve.getBounds();
    // A flat line still has a width and is drawn; an empty curve or a single point has no extent
    // and is skipped.
    if (c.getWidth() < 20 || c.getHeight() < 10 || (bounds.getWidth() <= 0.0f && bounds.getHeight() <= 0.0f))
        return;

    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    const auto shade = c.findColour (StyleSheet::shadeColourId);
    // Half the brightness range away, wrapping past 1: 0.2 becomes 0.7 and 0.8 becomes 0.3.
    const auto base = shade.withBrightness (std::fmod (shade.getBrightness() + 0.5f, 1.0f));

    // The fill: strongest away from the baseline, gone at it.
    const auto edge = base.withAlpha (0.4f).withRotatedHue (0.1f);
    const auto clear = base.withAlpha (0.0f);
    // With the baseline inside the view, both ends are strong and a clear stop lies between:
    // baseline 50 in a height of 200 puts it at 0.25. The limit keeps that stop off the ends,
    // which have their own. A baseline within a pixel of an edge needs just two stops.
    juce::ColourGradient fill (edge, 0.0f, 0.0f, edge, 0.0f, h, false);
    if (baselineY <= 1.0f)
        fill = juce::ColourGradient (clear, 0.0f, 0.0f, edge, 0.0f, h, false);
    else if (baselineY >= h - 1.0f)
        fill = juce::ColourGradient (edge, 0.0f, 0.0f, clear, 0.0f, h, false);
    else
        fill.addColour (juce::jlimit (0.01, 0.99, (double) (baselineY / h)), clear);
    g.setGradientFill (fill);
    g.fillPath (closeCurveToBaseline (curve, baselineY));

    // Each stop of the line stands out from the bare plate and from the fill's strongest part.
    const auto bare = plate.value_or (c.findColour (StyleSheet::backgroundColourId)).withAlpha (1.0f);
    const auto filled = bare.overlaidWith (edge);
    const auto visible = [&] (juce::Colour wanted) { return StyleSheet::visibleOn (bare, StyleSheet::visibleOn (filled, wanted)); };
    // Radial, from the middle out to the corner: in a view of 200 x 100 the radius is about 112,
    // and the 0.7 stop lies about 78 from the centre.
    juce::ColourGradient line (visible (base), w / 2.0f, h / 2.0f,
                               visible (base.withRotatedHue (0.2f).withAlpha (0.2f)), 0.0f, 0.0f, true);
    line.addColour (0.7, visible (base.withAlpha (0.8f)));
    g.setGradientFill (line);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

//==============================================================================
namespace
{
constexpr float comboShadeAlpha = 0.25f;
} // namespace

juce::Colour panelPlateUnder (const juce::Component& component)
{
    // The nearest setting wins, beginning with the component itself, so a control can carry a
    // plate of its own, as the close button of SettingsWindow does.
    for (const juce::Component* c = &component; c != nullptr; c = c->getParentComponent())
        if (const auto* plate = c->getProperties().getVarPointer ("captionPlate"))
            return juce::Colour ((juce::uint32) (juce::int64) *plate);
    return component.findColour (StyleSheet::backgroundColourId);
}

juce::Colour textFieldPlate (const juce::TextEditor& field)
{
    // As StyleSheet::fillTextEditorBackground fills it: a disabled field with the look's panel
    // colour (its own, not a shifted one of the views around it).
    const auto fill = field.isEnabled() ? field.findColour (juce::TextEditor::backgroundColourId)
                                        : field.findColour (StyleSheet::panelColourId);
    return panelPlateUnder (field).withAlpha (1.0f).overlaidWith (fill);
}

juce::Colour hintColourFor (const juce::TextEditor& field, juce::Colour text)
{
    return StyleSheet::readableOn (textFieldPlate (field), text.withMultipliedAlpha (0.5f));
}

void updateHintColours (std::initializer_list<juce::TextEditor*> fields, juce::Colour text, juce::Colour& last)
{
    if (fields.size() == 0)
        return;
    // Worked out for the first field alone and given to them all, so the fields need like plates
    // and the first must not be null. The caller keeps the last hint; an unchanged one leaves the
    // fields untouched.
    const auto hint = hintColourFor (**fields.begin(), text);
    if (hint == last)
        return;
    last = hint;
    for (auto* field : fields)
        field->setTextToShowWhenEmpty (field->getTextToShowWhenEmpty(), hint);
}

juce::Colour comboPlateOver (juce::Colour behind, juce::Colour shade)
{
    return behind.withAlpha (1.0f).overlaidWith (shade.withAlpha (comboShadeAlpha));
}

void paintComboBackground (juce::Graphics& g, juce::Component& c)
{
    g.fillAll (c.findColour (StyleSheet::shadeColourId).withAlpha (comboShadeAlpha));
    const auto accent = c.findColour (StyleSheet::accentColourId);
    g.setGradientFill (juce::ColourGradient::vertical (accent.withAlpha (0.0f), 0.0f,
                                                       accent.withAlpha (0.9f), (float) c.getHeight()));
    g.drawRect (c.getLocalBounds(), 1);
}

namespace
{
constexpr float glowAlpha = 0.05f;

juce::Colour glowBase (const juce::Component& c)
{
    return c.findColour (StyleSheet::accentColourId).interpolatedWith (juce::Colours::white, 0.33f);
}

/** The glow depends only on the component's size, its place on the monitor and the accent, so
    it is drawn once into an image and then copied: filling a radial gradient over a whole view
    at the graphs' frame rate costs far more. A few recent glows are kept (message thread). */
struct GlowCache
{
    struct Entry
    {
        int w = 0, h = 0;
        double angle = 0.0;
        juce::uint32 colour = 0;
        juce::Image image;
    };

    const juce::Image& get (int w, int h, double angle, juce::Colour base)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (const auto& e = entries[i]; e.w == w && e.h == h && e.angle == angle && e.colour == base.getARGB())
            {
                // Entries stay in order of use, latest first. The hit moves to the front and the
                // others keep their order: a hit on C turns A B C D into C A B D.
                std::rotate (entries.begin(), entries.begin() + (long) i, entries.begin() + (long) i + 1);
                return entries.front().image;
            }
        // The last entry is the one unused for longest. A returned reference holds only until the
        // next call, which may move or drop entries.
        if (entries.size() >= 16)
            entries.pop_back();
        Entry e { w, h, angle, base.getARGB(), juce::Image (juce::Image::ARGB, w, h, true) };
        juce::Graphics g (e.image);
        // The angle runs clockwise from straight up. In a view of 400 x 200 the radius is 125, so
        // angle 0 puts the glow's centre at 200, -25, above the top edge.
        const float radius = (float) juce::jmin (h / 2, w / 2) * 1.25f;
        const auto centre = juce::Rectangle<int> (w, h).getCentre().toFloat()
                          + juce::Point<float> ((float) std::sin (angle) * radius, (float) -std::cos (angle) * radius);
        const float d = (float) juce::jmax (h / 2, w / 2) * 0.9f;
        juce::ColourGradient glow (base.withAlpha (glowAlpha), centre,
                                   base.withAlpha (glowAlpha).withBrightness (0.0f).withRotatedHue (0.2f),
                                   centre + juce::Point<float> (d, d), true);
        // Between these two stops nothing shows: the light has faded out by 0.4, and a faint black
        // sets in after 0.6.
        glow.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
        glow.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
        g.setGradientFill (glow);
        g.fillAll();
        entries.insert (entries.begin(), std::move (e));
        return entries.front().image;
    }

    std::vector<Entry> entries;
};
} // namespace

juce::Colour positionGlowOver (juce::Colour plate, const juce::Component& c)
{
    return plate.withAlpha (1.0f).overlaidWith (glowBase (c).withAlpha (glowAlpha));
}

void paintPositionGlow (juce::Graphics& g, juce::Component& c)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    const auto base = glowBase (c);
    const auto s = c.getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (s);
    const auto m = display != nullptr ? display->userArea : s;
    // A centre 500 right of the monitor's middle and at screen y 500 gives atan2 (500, -500) + pi
    // = 7/4 pi, which moves the glow up and to the left. Without a display the view's own bounds
    // stand in, so the horizontal offset is 0.
    const double angle = std::atan2 ((double) (s.getCentreX() - m.getCentreX()),
                                     -(double) (s.getY() + s.getHeight() / 2))
                       + juce::MathConstants<double>::pi;
    static GlowCache cache;
    drawImageInTiles (g, cache.get (c.getWidth(), c.getHeight(), angle, base));
}

void paintBevelPlate (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour colour)
{
    const auto inset = [&r] (float by)
    {
        return juce::Rectangle<float> (r.getX() + by, r.getY() + by,
                                       juce::jmax (r.getWidth() - 2.0f * by, 0.0f),
                                       juce::jmax (r.getHeight() - 2.0f * by, 0.0f));
    };
    g.setColour (colour);
    g.fillRoundedRectangle (inset (1.0f), 4.0f);

    const auto lit = colour.withMultipliedBrightness (1.35f).withRotatedHue (r.getX() / 15000.0f);
    const auto dim = colour.withMultipliedBrightness (0.75f).withRotatedHue (r.getRight() / 15000.0f);
    g.setGradientFill (juce::ColourGradient (lit, 0.2f * r.getWidth(), 0.2f * r.getHeight(),
                                             dim, 0.9f * r.getWidth(), 0.9f * r.getHeight(), true));
    // The strokes are 1.5 wide and centred at 1.5 and 0.75, so they cover 0.75 to 2.25 and 0 to
    // 1.5: together an unbroken edge 2.25 wide over the rim of the fill, which starts at 1.
    g.drawRoundedRectangle (inset (1.5f), 4.0f, 1.5f);
    g.drawRoundedRectangle (inset (0.75f), 4.0f, 1.5f);
}

//==============================================================================
juce::Colour buttonPlateColour (juce::Component& c, bool over, bool down, bool on)
{
    auto colour = on ? c.findColour (juce::TextButton::buttonOnColourId)
                     : c.findColour (juce::TextButton::buttonColourId);
    if (! on)
        colour = colour.withSaturation (juce::jmin (colour.getSaturation(), 0.33f));
    // Having the property is enough, whatever its value. It replaces the desaturated off colour,
    // and comes before the hover, disabled and hue steps so that these still apply.
    if (c.getProperties().contains ("alwaysOn"))
        colour = c.findColour (juce::TextButton::buttonOnColourId);
    if (over || down)
        colour = colour.brighter (0.2f);
    if (! c.isEnabled())
        colour = colour.withMultipliedSaturation (0.33f)
                       .withMultipliedAlpha (0.33f)
                       .withMultipliedBrightness (0.25f);
    colour = colour.withRotatedHue (positionHueShift (c));
    // Last, so that the limit holds for every state: an opaque plate ends at 0.45, while a
    // disabled one at 0.33 stays as it is.
    return colour.getFloatAlpha() > 0.45f ? colour.withAlpha (0.45f) : colour;
}

void paintButtonPlate (juce::Graphics& g, juce::Component& c, bool over, bool down, bool on)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w < 10 || h < 10)
        return;

    const auto colour = buttonPlateColour (c, over, down, on);
    // The fade is as long as the larger of the height and half the width. At 200 x 30 it spans
    // 100, so the bottom edge keeps about 70 % of the strength; at 40 x 30 it has faded out there.
    g.setGradientFill (juce::ColourGradient (colour, (float) w / 2.0f, 0.0f,
                                             colour.withAlpha (0.0f), (float) w / 2.0f,
                                             (float) juce::jmax (h, w / 2), false));

    const juce::Rectangle<float> plate (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
    if ((bool) c.getProperties().getWithDefault ("square", false))
        g.fillRect (plate);
    else
        g.fillRoundedRectangle (plate, juce::jmax (0.0f, (float) h / 3.0f - 2.0f));
}

//==============================================================================
std::unique_ptr<juce::DrawablePath> tintedIcon (const juce::DrawablePath& icon, juce::Colour colour, float thickness)
{
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());
    copy->setStrokeType (icon.getStrokeType());
    copy->setStrokeThickness (thickness);
    copy->setStrokeFill (colour);
    // The icon's own fill opacity is kept, so a line icon with a clear fill stays hollow under any
    // tint.
    copy->setFill (colour.withMultipliedAlpha (icon.getFill().colour.getFloatAlpha()));
    return copy;
}

//==============================================================================
void drawImageInTiles (juce::Graphics& g, const juce::Image& image, int x, int y, int tileSize)
{
    // At other scales tile edges can fall between physical pixels and show as seams, so the image
    // is drawn whole. A tile size of 0 would divide by zero below.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || tileSize <= 0)
    {
        g.drawImageAt (image, x, y);
        return;
    }
    // In the image's own pixels from here on.
    const auto clip = g.getClipBounds().translated (-x, -y).getIntersection (image.getBounds());
    if (clip.isEmpty())
        return;
    // Starts are rounded down to the tile grid: with tiles of 64, a clip from 70 begins at 64. The
    // clip lies inside the image, so the coordinates are never negative and the remainder works as
    // intended.
    for (int top = clip.getY() - clip.getY() % tileSize; top < clip.getBottom(); top += tileSize)
        for (int left = clip.getX() - clip.getX() % tileSize; left < clip.getRight(); left += tileSize)
        {
            const auto tile = juce::Rectangle<int> (left, top, tileSize, tileSize).getIntersection (image.getBounds());
            // The clip may be several separate areas whose bounds span the gaps; tiles in the gaps
            // are skipped. The clipped image refers to the same pixels, so no tile is copied
            // first.
            if (g.clipRegionIntersects (tile.translated (x, y)))
                g.drawImageAt (image.getClippedImage (tile), x + tile.getX(), y + tile.getY());
        }
}
