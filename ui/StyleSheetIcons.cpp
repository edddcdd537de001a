// The program's icons: vector paths in a 20 x 20 unit box, stroked with round caps so they
// stay clear from 12 to 48 pixels.
#include "StyleSheet.h"

#include "ui/SharedPainting.h"

namespace
{
using P = juce::Point<float>;

// Fixed colours that do not come from the palette. buildIcons() still passes each one through
// visibleIconColour(), so these are starting marks rather than guaranteed final colours.
const juce::Colour lightBlue (0xffadd8e6);
const juce::Colour gold (0xffffd700);
const juce::Colour goldenrod (0xffdaa520);
const juce::Colour grey (0xff808080);
const juce::Colour lightGreen (0xff90ee90);
const juce::Colour orange (0xffffa500);

// Joins the points in order into one sub-path; an empty list gives an empty path. With closed set,
// the edge back to the first point is added here, so a triangle takes three points, not four.
juce::Path polyline (std::initializer_list<P> points, bool closed = false)
{
    juce::Path p;
    bool first = true;
    for (auto point : points)
    {
        // The first point must open the sub-path: JUCE's lineTo() on an empty path would draw a
        // line from the origin.
        if (first)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
        first = false;
    }
    // Closing gives the last corner a proper joint instead of two separate caps.
    if (closed)
        p.closeSubPath();
    return p;
}

// The points go in as their own sub-path, so no line links them to what p already holds.
void addPolyline (juce::Path& p, std::initializer_list<P> points, bool closed = false)
{
    p.addPath (polyline (points, closed));
}

void addLine (juce::Path& p, P a, P b) { addPolyline (p, { a, b }); }

// Takes a centre, unlike circle(), and converts it to the ellipse's bounding box: centre (10,
// 5.75) with radius 0.4 gives a 0.8 box at (9.6, 5.35). The icon's stroke widens the dot by half
// its thickness, so with a 1.75 stroke it reaches about 1.275 units from the centre.
void addDot (juce::Path& p, P centre, float radius)
{
    p.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

/** An icon's look: path, fill and stroke. */
struct IconLook
{
    juce::Path path;
    juce::Colour stroke = juce::Colours::transparentBlack;
    float thickness = 0.0f;
    juce::Colour fill = juce::Colours::transparentBlack;
};

// An outline with nothing inside. The transparent fill has alpha 0, so visibleIconColour() returns
// it unchanged and closed shapes stay hollow.
IconLook stroked (juce::Path path, juce::Colour colour, float thickness = 1.75f)
{
    return { std::move (path), colour, thickness, juce::Colours::transparentBlack };
}

// The reverse of stroked(): zero thickness and a transparent stroke leave only the interior
// visible.
IconLook filled (juce::Path path, juce::Colour colour)
{
    return { std::move (path), juce::Colours::transparentBlack, 0.0f, colour };
}

IconLook both (juce::Path path, juce::Colour stroke, float thickness, juce::Colour fill)
{
    return { std::move (path), stroke, thickness, fill };
}

// x and y are the top left corner and size is the diameter, so circle (2, 2, 16) is centred on
// (10, 10) with radius 8.
juce::Path circle (float x, float y, float size)
{
    juce::Path p;
    p.addEllipse (x, y, size, size);
    return p;
}

juce::Path powerSymbol()
{
    juce::Path p;
    // JUCE measures arc angles clockwise from twelve o'clock. Running from 0.22 pi to 1.78 pi
    // leaves a gap of 0.44 pi, about 79 degrees, centred on the top, where the vertical bar passes
    // through.
    p.addCentredArc (10.0f, 11.0f, 7.0f, 7.0f, 0.0f, 0.22f * juce::MathConstants<float>::pi,
                     1.78f * juce::MathConstants<float>::pi, true);
    addLine (p, { 10.0f, 2.0f }, { 10.0f, 10.0f });
    return p;
}

// Both directions share the tray at the bottom; only the arrow above it turns round.
juce::Path arrowVertical (bool down)
{
    juce::Path p;
    // y grows downwards, so the downward tip has the larger value. The wings lie 5 units behind
    // the tip either way: 13 - 8 going down, 7 - 2 going up. Move tip and wing together to keep
    // the head's shape.
    const float tip = down ? 13.0f : 2.0f, tail = down ? 2.0f : 13.0f, wing = down ? 8.0f : 7.0f;
    addLine (p, { 10.0f, tail }, { 10.0f, tip });
    addPolyline (p, { { 5.5f, wing }, { 10.0f, tip }, { 14.5f, wing } });
    // The tray's floor is at y = 18, which leaves 5 units below the downward arrow's tip at 13.
    addPolyline (p, { { 3.0f, 15.0f }, { 3.0f, 18.0f }, { 17.0f, 18.0f }, { 17.0f, 15.0f } });
    return p;
}

juce::Path responseCurve (std::initializer_list<P> points)
{
    // Straight segments with softened corners read as a smooth response at every size.
    return polyline (points).createPathWithRoundedCorners (4.0f);
}

// Turns the character into an outline so that it can be filled like the other paths. The look of
// the sign therefore depends on the font that kernedFont() supplies.
juce::Path dollarGlyph()
{
    juce::GlyphArrangement glyphs;
    // The text sits on a baseline at y = 0, mostly above the icon box; the transform below brings
    // it inside. The font size does not set the final size.
    glyphs.addLineOfText (kernedFont (25.0f, 0.0f), "$", 0.0f, 0.0f);
    juce::Path p;
    glyphs.createPath (p);
    // Fits the outline into x 3 to 17 and y 1 to 19; the true keeps its proportions, so one
    // direction may not be filled.
    p.applyTransform (p.getTransformToScaleToFit ({ 3.0f, 1.0f, 14.0f, 18.0f }, true));
    return p;
}

/** Every icon's look for a palette; indices follow StyleSheet::Icon. */
IconLook makeIcon (StyleSheet::Icon icon, const StyleSheet::Palette& palette)
{
    using I = StyleSheet::Icon;
    // The colour is copied into the look here, so a palette change reaches the icons only when
    // buildIcons() runs again.
    const auto text = palette[StyleSheet::textEntry];
    constexpr float pi = juce::MathConstants<float>::pi;

    // Each real icon returns its look from its own case. With no default label, compilers can warn
    // when an enumerator has no case.
    switch (icon)
    {
        case I::modEmpty:
        {
            auto p = circle (2.0f, 2.0f, 16.0f);
            addLine (p, { 10.0f, 6.0f }, { 10.0f, 14.0f });
            addLine (p, { 6.0f, 10.0f }, { 14.0f, 10.0f });
            return stroked (p, text, 1.5f);
        }
        case I::modLfo:
        {
            // Two cubics meet at (10, 10) with the same direction, (2.5, 9.5), so the wave has no
            // kink. Control points at y 0.5 and 19.5 do not lie on the curve: it peaks at 2.875
            // and dips to 17.125.
            juce::Path p;
            p.startNewSubPath (2.0f, 10.0f);
            p.cubicTo (4.5f, 0.5f, 7.5f, 0.5f, 10.0f, 10.0f);
            p.cubicTo (12.5f, 19.5f, 15.5f, 19.5f, 18.0f, 10.0f);
            return stroked (p, lightBlue, 2.0f);
        }
        case I::modEnvelopeFollower:
        {
            juce::Path p;
            p.startNewSubPath (2.0f, 17.0f);
            p.cubicTo (4.0f, 4.0f, 7.0f, 2.5f, 9.0f, 4.5f);
            p.cubicTo (12.0f, 8.0f, 14.0f, 15.0f, 18.0f, 17.0f);
            // Closing draws the baseline at y = 17 and completes the outline around the tinted
            // area. The 0.3 alpha fill is below the limit in visibleIconColour(), so only the
            // stroke is adjusted for contrast.
            p.closeSubPath();
            return both (p, goldenrod, 1.75f, goldenrod.withAlpha (0.3f));
        }
        case I::modAdsr:
            // The points rise to the peak at (6, 3), fall to a level of 9.5, hold it until x = 14
            // and drop back to the baseline.
            return stroked (polyline ({ { 2.0f, 17.0f }, { 6.0f, 3.0f }, { 10.0f, 9.5f }, { 14.0f, 9.5f }, { 18.0f, 17.0f } }),
                            text, 1.75f);
        case I::modSequencer:
        {
            juce::Path p;
            const float heights[] = { 8.0f, 14.0f, 5.0f, 11.0f };
            // Bars stand on y = 18, so a height of 14 starts at y = 4. The 4.25 step is a 3.25 bar
            // plus a gap of 1; the last bar runs from 14.75 to 18.
            for (int i = 0; i < 4; ++i)
                p.addRoundedRectangle (2.0f + 4.25f * (float) i, 18.0f - heights[i], 3.25f, heights[i], 0.8f);
            return filled (p, text);
        }
        case I::modMeta:
        {
            auto p = circle (2.5f, 2.5f, 15.0f);
            // A pointer 5 units long at 0.75 pi clockwise from the top. Sine gives x and minus
            // cosine gives y because y grows downwards; it ends near (13.5, 13.5), inside the
            // radius of 7.5.
            addLine (p, { 10.0f, 10.0f }, { 10.0f + 5.0f * std::sin (0.75f * pi), 10.0f - 5.0f * std::cos (0.75f * pi) });
            return stroked (p, gold, 1.75f);
        }
        case I::modMidi:
        {
            // A five-pin socket: pins on the lower half circle, the key notch on top.
            auto p = circle (2.0f, 2.0f, 16.0f);
            p.addRectangle (8.75f, 3.5f, 2.5f, 1.5f);
            // The angle goes from 0.5 pi (three o'clock) to 1.5 pi (nine o'clock) in steps of 45
            // degrees. The middle pin, i = 2, has angle pi and lands at (10, 15).
            for (int i = 0; i < 5; ++i)
            {
                const float a = (0.5f + 0.25f * (float) i) * pi;
                addDot (p, { 10.0f + 5.0f * std::sin (a), 10.0f - 5.0f * std::cos (a) }, 0.35f);
            }
            return stroked (p, text, 1.5f);
        }
        case I::modAudio:
        {
            juce::Path p;
            const float heights[] = { 3.0f, 8.0f, 14.0f, 6.0f, 11.0f, 16.0f, 7.0f, 4.0f };
            // Bars sit at x = 3 to 17 in steps of 2, each centred on y = 10: the height of 16
            // spans y 2 to 18.
            for (int i = 0; i < 8; ++i)
            {
                const float x = 3.0f + 2.0f * (float) i;
                addLine (p, { x, 10.0f - heights[i] / 2.0f }, { x, 10.0f + heights[i] / 2.0f });
            }
            return stroked (p, lightBlue, 1.3f);
        }

        // The on and off icons share one shape, so colour alone tells them apart.
        case I::powerOn:  return stroked (powerSymbol(), gold, 2.0f);
        case I::powerOff: return stroked (powerSymbol(), grey, 2.0f);
        case I::live:
            // A fill alpha of 0.6 is above the 0.5 limit in visibleIconColour(), so this fill goes
            // through the contrast step, unlike the fainter fills of the folder or the gear.
            return both (polyline ({ { 5.0f, 3.0f }, { 17.0f, 10.0f }, { 5.0f, 17.0f } }, true),
                         lightBlue, 1.5f, lightBlue.withAlpha (0.6f));
        case I::sync:
        {
            auto p = polyline ({ { 5.0f, 18.0f }, { 15.0f, 18.0f }, { 12.0f, 2.0f }, { 8.0f, 2.0f } }, true);
            addLine (p, { 10.0f, 15.0f }, { 15.5f, 5.0f });
            addLine (p, { 6.0f, 13.0f }, { 14.0f, 13.0f });
            return stroked (p, text, 1.5f);
        }
        case I::rangeUnipolar:
        {
            auto p = polyline ({ { 2.0f, 2.0f }, { 2.0f, 18.0f }, { 18.0f, 18.0f } });
            // The hump starts and ends at y = 17, one unit above the axis at 18, so the two
            // strokes do not share a line.
            juce::Path wave;
            wave.startNewSubPath (4.0f, 17.0f);
            wave.cubicTo (8.0f, 17.0f, 8.0f, 4.0f, 11.0f, 4.0f);
            wave.cubicTo (14.0f, 4.0f, 14.0f, 17.0f, 18.0f, 17.0f);
            p.addPath (wave);
            return stroked (p, text, 1.5f);
        }
        case I::rangeBipolar:
        {
            auto p = polyline ({ { 2.0f, 2.0f }, { 2.0f, 18.0f } });
            // The zero line lies halfway up here, and the wave swings to both sides of it; in the
            // unipolar icon the wave stays above its axis.
            addLine (p, { 2.0f, 10.0f }, { 18.0f, 10.0f });
            juce::Path wave;
            wave.startNewSubPath (2.0f, 10.0f);
            wave.cubicTo (5.0f, 1.0f, 7.0f, 1.0f, 10.0f, 10.0f);
            wave.cubicTo (13.0f, 19.0f, 15.0f, 19.0f, 18.0f, 10.0f);
            p.addPath (wave);
            return stroked (p, text, 1.5f);
        }
        case I::link:
        {
            juce::Path p;
            // A corner radius of 3 is half the height of 6, which makes each link a capsule. They
            // overlap from x = 8.5 to 11.5.
            p.addRoundedRectangle (1.5f, 7.0f, 10.0f, 6.0f, 3.0f);
            p.addRoundedRectangle (8.5f, 7.0f, 10.0f, 6.0f, 3.0f);
            // The pair turns 45 degrees anticlockwise and then grows by 1.2, both about the
            // centre. Lying flat, its length of 17 would become 20.4 and overrun the box; on the
            // diagonal it reaches only about 8.3 units from the centre.
            p.applyTransform (juce::AffineTransform::rotation (-0.25f * pi, 10.0f, 10.0f)
                                  .scaled (1.2f, 1.2f, 10.0f, 10.0f));
            return stroked (p, text, 1.75f);
        }
        case I::learn:
        {
            juce::Path p;
            p.addRoundedRectangle (2.0f, 4.0f, 16.0f, 12.0f, 1.5f);
            for (float x : { 6.0f, 10.0f, 14.0f })
                addLine (p, { x, 10.0f }, { x, 16.0f });
            // The added 1 centres each black key on a divider: 4.5 + 1 gives a key from 5.5 to
            // 6.5, around the line at x = 6. Dividers start at y = 10, just below the keys' ends
            // at 9.5.
            for (float x : { 4.5f, 8.5f, 12.5f })
                p.addRectangle (x + 1.0f, 4.0f, 1.0f, 5.5f);
            return stroked (p, text, 1.3f);
        }

        case I::menu:
        {
            juce::Path p;
            for (float y : { 4.0f, 10.0f, 16.0f })
                addLine (p, { 3.0f, y }, { 17.0f, y });
            return stroked (p, text, 2.0f);
        }
        // The two chevrons mirror each other about x = 10 (13 against 7, 5.5 against 14.5), so
        // change them together.
        case I::previous: return stroked (polyline ({ { 13.0f, 2.5f }, { 5.5f, 10.0f }, { 13.0f, 17.5f } }), text, 2.5f);
        case I::next:     return stroked (polyline ({ { 7.0f, 2.5f }, { 14.5f, 10.0f }, { 7.0f, 17.5f } }), text, 2.5f);
        case I::save:
        {
            auto p = polyline ({ { 3.0f, 3.0f }, { 14.0f, 3.0f }, { 17.0f, 6.0f }, { 17.0f, 17.0f }, { 3.0f, 17.0f } }, true);
            p.addRectangle (6.5f, 3.0f, 6.5f, 4.5f);
            p.addRoundedRectangle (6.0f, 11.0f, 8.0f, 6.0f, 1.0f);
            return stroked (p, text, 1.5f);
        }
        case I::folder:
            return both (polyline ({ { 2.0f, 16.5f }, { 2.0f, 3.5f }, { 8.0f, 3.5f }, { 10.0f, 6.0f }, { 18.0f, 6.0f }, { 18.0f, 16.5f } }, true),
                         text, 1.5f, text.withAlpha (0.15f));
        case I::browse:
        {
            juce::Path p;
            for (float y : { 4.0f, 10.0f, 16.0f })
            {
                addLine (p, { 7.5f, y }, { 18.0f, y });
                addDot (p, { 3.5f, y }, 0.5f);
            }
            return stroked (p, text, 1.75f);
        }
        case I::settings:
        {
            juce::Path gear;
            gear.addStar ({ 10.0f, 10.0f }, 8, 6.2f, 8.8f, 0.0f);
            // The teeth are rounded before the hub is added, so the rounding does not touch the
            // hub's circle.
            auto p = gear.createPathWithRoundedCorners (1.2f);
            p.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
            // Under the even-odd rule a point in the hub lies inside two outlines and is left
            // unfilled. That keeps the hole open whichever way the two outlines run.
            p.setUsingNonZeroWinding (false);
            return both (p, text, 1.3f, text.withAlpha (0.2f));
        }
        case I::account:
        {
            auto p = circle (6.5f, 1.5f, 7.0f);
            // A new sub-path separates the shoulders from the head. Their arch tops out at about y
            // = 12.1, clear of the head's lower edge at 8.5.
            p.startNewSubPath (2.5f, 18.5f);
            p.cubicTo (2.5f, 10.0f, 17.5f, 10.0f, 17.5f, 18.5f);
            return stroked (p, text, 1.75f);
        }
        case I::library:
        {
            juce::Path p;
            p.addRoundedRectangle (2.0f, 3.0f, 3.5f, 15.0f, 0.5f);
            p.addRoundedRectangle (7.0f, 3.0f, 3.5f, 15.0f, 0.5f);
            addPolyline (p, { { 12.0f, 4.0f }, { 15.5f, 3.0f }, { 18.5f, 17.0f }, { 15.0f, 18.0f } }, true);
            return stroked (p, text, 1.5f);
        }
        case I::search:
        {
            auto p = circle (2.0f, 2.0f, 11.0f);
            // The glass is centred on (7.5, 7.5) with radius 5.5, so its rim crosses the diagonal
            // near 11.4. Starting the handle at 11.5 lets the strokes merge without entering the
            // glass.
            addLine (p, { 11.5f, 11.5f }, { 18.0f, 18.0f });
            return stroked (p, text, 2.0f);
        }
        case I::close:
        {
            juce::Path p;
            addLine (p, { 4.0f, 4.0f }, { 16.0f, 16.0f });
            addLine (p, { 16.0f, 4.0f }, { 4.0f, 16.0f });
            return stroked (p, text, 2.25f);
        }
        case I::add:
        case I::remove:
        {
            auto p = circle (2.0f, 2.0f, 16.0f);
            addLine (p, { 6.0f, 10.0f }, { 14.0f, 10.0f });
            // The horizontal bar serves both icons; the upright one turns the minus into a plus.
            if (icon == I::add)
                addLine (p, { 10.0f, 6.0f }, { 10.0f, 14.0f });
            return stroked (p, text, 1.75f);
        }
        case I::desktop:
        {
            juce::Path p;
            p.addRoundedRectangle (2.0f, 6.0f, 12.0f, 11.0f, 1.5f);
            addLine (p, { 9.0f, 11.0f }, { 18.0f, 2.0f });
            addPolyline (p, { { 12.5f, 2.0f }, { 18.0f, 2.0f }, { 18.0f, 7.5f } });
            return stroked (p, text, 1.5f);
        }
        case I::download: return stroked (arrowVertical (true), text, 2.0f);
        case I::upload:   return stroked (arrowVertical (false), text, 2.0f);
        case I::refresh:
        {
            juce::Path p;
            // A clockwise arc ending up and to the right near the top left, with its head.
            p.addCentredArc (10.0f, 10.5f, 7.5f, 7.5f, 0.0f, 0.3f * pi, 1.85f * pi, true);
            // The middle point is where the arc ends: at 1.85 pi it reaches about (6.6, 3.8). A
            // change to the arc's centre, radius or end angle must move this head too.
            addPolyline (p, { { 2.7f, 2.9f }, { 6.6f, 3.8f }, { 5.0f, 7.5f } });
            return stroked (p, text, 1.75f);
        }
        case I::favourite:
        {
            juce::Path p;
            // A five-pointed star reaches further up than down: with radius 9 the tip is at y =
            // 1.5 and the feet near 17.8. The centre at 10.5 partly makes up for that.
            p.addStar ({ 10.0f, 10.5f }, 5, 3.8f, 9.0f, 0.0f);
            return both (p.createPathWithRoundedCorners (0.8f), goldenrod, 1.0f, gold);
        }
        case I::purchase: return filled (dollarGlyph(), lightGreen);
        case I::tick:     return stroked (polyline ({ { 3.0f, 10.5f }, { 8.0f, 15.5f }, { 17.0f, 4.5f } }), lightGreen, 2.5f);
        case I::info:
        {
            auto p = circle (1.5f, 1.5f, 17.0f);
            addLine (p, { 10.0f, 9.0f }, { 10.0f, 14.5f });
            addDot (p, { 10.0f, 5.75f }, 0.4f);
            return stroked (p, lightBlue, 1.75f);
        }
        case I::warning:
        {
            // Only the triangle is rounded; the mark inside is added afterwards.
            auto p = polyline ({ { 10.0f, 2.0f }, { 18.5f, 17.5f }, { 1.5f, 17.5f } }, true).createPathWithRoundedCorners (1.5f);
            addLine (p, { 10.0f, 7.5f }, { 10.0f, 12.0f });
            addDot (p, { 10.0f, 14.75f }, 0.4f);
            return stroked (p, orange, 1.75f);
        }
        case I::lock:
        {
            juce::Path p;
            p.addRoundedRectangle (3.5f, 9.0f, 13.0f, 9.5f, 1.5f);
            p.startNewSubPath (6.5f, 9.0f);
            p.lineTo (6.5f, 5.5f);
            // The final false continues the current sub-path, so the left leg, the half circle and
            // the right leg form one line. The arc runs from nine o'clock over the top to three
            // o'clock, ending at (13.5, 5.5) above the right leg.
            p.addCentredArc (10.0f, 5.5f, 3.5f, 3.5f, 0.0f, -0.5f * pi, 0.5f * pi, false);
            p.lineTo (13.5f, 9.0f);
            return stroked (p, text, 1.75f);
        }
        case I::random:
        {
            juce::Path p;
            p.addRoundedRectangle (2.0f, 2.0f, 16.0f, 16.0f, 3.0f);
            // P is spelled out because a range-for over bare braces could not deduce the element
            // type.
            for (auto pip : { P (6.0f, 6.0f), P (14.0f, 6.0f), P (10.0f, 10.0f), P (6.0f, 14.0f), P (14.0f, 14.0f) })
                addDot (p, pip, 0.6f);
            return stroked (p, text, 1.5f);
        }
        case I::copy:
        {
            juce::Path p;
            p.addRoundedRectangle (2.0f, 6.0f, 10.0f, 12.0f, 1.5f);
            // The rear sheet is an open line that stops short of the front one, at y = 4 above its
            // top edge of 6 and at x = 14.5 beside its right edge of 12, so it looks covered.
            addPolyline (p, { { 7.0f, 4.0f }, { 7.0f, 2.0f }, { 18.0f, 2.0f }, { 18.0f, 14.0f }, { 14.5f, 14.0f } });
            return stroked (p, text, 1.5f);
        }
        case I::paste:
        {
            juce::Path p;
            p.addRoundedRectangle (3.5f, 3.5f, 13.0f, 15.0f, 1.5f);
            p.addRoundedRectangle (7.0f, 1.5f, 6.0f, 4.0f, 1.0f);
            addLine (p, { 7.0f, 10.0f }, { 13.0f, 10.0f });
            addLine (p, { 7.0f, 14.0f }, { 13.0f, 14.0f });
            return stroked (p, text, 1.5f);
        }

        // The high pass below is this curve mirrored about x = 10, including the small bump at the
        // corner; keep the two in step.
        case I::lowPass:  return stroked (responseCurve ({ { 2.0f, 7.0f }, { 10.0f, 7.0f }, { 12.5f, 5.0f }, { 18.0f, 18.0f } }), lightBlue, 2.0f);
        case I::highPass: return stroked (responseCurve ({ { 2.0f, 18.0f }, { 7.5f, 5.0f }, { 10.0f, 7.0f }, { 18.0f, 7.0f } }), lightBlue, 2.0f);
        case I::bandPass: return stroked (responseCurve ({ { 2.0f, 18.0f }, { 7.0f, 14.0f }, { 10.0f, 4.0f }, { 13.0f, 14.0f }, { 18.0f, 18.0f } }), lightBlue, 2.0f);
        case I::notch:    return stroked (responseCurve ({ { 2.0f, 5.0f }, { 7.5f, 5.0f }, { 10.0f, 17.0f }, { 12.5f, 5.0f }, { 18.0f, 5.0f } }), lightBlue, 2.0f);
        case I::peak:     return stroked (responseCurve ({ { 2.0f, 13.0f }, { 7.0f, 13.0f }, { 10.0f, 3.0f }, { 13.0f, 13.0f }, { 18.0f, 13.0f } }), lightBlue, 2.0f);
        // A level line above an S-shaped one. The S has its control points level with its ends, so
        // it leaves and arrives horizontally.
        case I::allPass:
        {
            auto p = polyline ({ { 2.0f, 5.0f }, { 18.0f, 5.0f } });
            p.startNewSubPath (2.0f, 17.0f);
            p.cubicTo (11.0f, 17.0f, 9.0f, 10.0f, 18.0f, 10.0f);
            return stroked (p, lightBlue, 2.0f);
        }
        case I::comb:
            // Peaks repeat every 5 units from x = 2, with dips halfway between. The last fall is
            // cut off at (18, 8) to stay inside the box.
            return stroked (responseCurve ({ { 2.0f, 4.0f }, { 4.5f, 16.0f }, { 7.0f, 4.0f }, { 9.5f, 16.0f }, { 12.0f, 4.0f },
                                            { 14.5f, 16.0f }, { 17.0f, 4.0f }, { 18.0f, 8.0f } }), lightBlue, 1.75f);

        // The enumerator is a count, not an icon; it falls through to the empty look, which has no
        // path and transparent colours.
        case I::numIcons: break;
    }
    return {};
}
} // namespace

//==============================================================================
void StyleSheet::buildIcons()
{
    // Icons lie on the window's background and on buttons' plates over it, switched on or off.
    const auto on = palette[accentEntry].withAlpha (0.45f);
    // The switched-off plate is the same translucent accent with its saturation held to at most
    // 0.33; an accent already below that gives two equal plates.
    const auto off = on.withSaturation (juce::jmin (on.getSaturation(), 0.33f));
    const auto visible = [&] (juce::Colour mark) { return visibleIconColour (mark, on, off); };
    // The cast relies on the enumerators running from 0 without gaps, with numIcons last.
    for (int i = 0; i < numIcons; ++i)
    {
        auto look = makeIcon ((Icon) i, palette);
        // Existing drawables are updated in place, so each entry must already hold one before this
        // runs.
        auto& drawable = *icons[(size_t) i];
        drawable.setPath (look.path);
        drawable.setFill (visible (look.fill));
        drawable.setStrokeFill (visible (look.stroke));
        // Thickness is in units of the 20 x 20 box and scales with the icon: 2 units become 4
        // pixels at a size of 40.
        drawable.setStrokeType (juce::PathStrokeType (look.thickness, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    }
}

// Asks readableOn() for one version of the mark to serve six grounds: the plain background and its
// vignetted edge, each bare, under the first plate and under the other. The plates need to be
// translucent for the ground beneath to count.
juce::Colour StyleSheet::visibleIconColour (juce::Colour mark, juce::Colour plate, juce::Colour otherPlate) const
{
    // Faint tints and the transparent half of a look are left alone; raising their contrast would
    // turn a subtle fill into a solid one.
    if (mark.getFloatAlpha() < 0.5f)
        return mark;
    const auto background = palette[backgroundEntry];
    const auto edge = background.overlaidWith (vignetteEdge (background));
    return readableOn ({ background, edge, background.overlaidWith (plate), edge.overlaidWith (plate),
                         background.overlaidWith (otherPlate), edge.overlaidWith (otherPlate) },
                       mark, visibleContrast);
}

void StyleSheet::drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, float opacity) const
{
    // Fits the whole unit box rather than the path's own bounds, so icons keep their relative
    // sizes and margins. An area of 24 x 48 gives a scale of 1.2 and a 24 x 24 icon, 12 pixels
    // from the top.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit ({ 0.0f, 0.0f, 20.0f, 20.0f }, area);
    getIcon (icon).draw (g, opacity, fit);
}

// Maps modulator type numbers, not Icon values, so reordering the enum does no harm here but
// renumbering the types does. Type 0 and unknown numbers get the empty-slot icon.
StyleSheet::Icon StyleSheet::iconForModulatorType (int type) const
{
    switch (type)
    {
        case 1:  return Icon::modLfo;
        case 2:  return Icon::modEnvelopeFollower;
        case 3:  return Icon::modAdsr;
        case 4:  return Icon::modSequencer;
        case 5:  return Icon::modMeta;
        case 6:  return Icon::modEnvelopeFollower; // drawn curves share the envelope's icon
        case 7:  return Icon::modMidi;
        case 8:  return Icon::modAudio;
        default: return Icon::modEmpty;
    }
}

juce::Path StyleSheet::getModulatorIcon (int type) const
{
    // Types 0 to 8 pass. Anything else gives an empty path, not the plus sign
    // iconForModulatorType() would choose, so a new type needs this limit raised as well as a case
    // there.
    if (! juce::isPositiveAndBelow (type, 9))
        return {};
    return getIcon (iconForModulatorType (type)).getPath();
}
