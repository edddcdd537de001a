// How the StyleSheet draws JUCE's plain sliders.
#include "StyleSheet.h"

#include "ui/SharedPainting.h"

namespace
{
// LinearBarVertical counts as vertical here and also as a bar in isBarStyle(), so code that treats
// bars separately has to test for them first.
bool isVerticalStyle (juce::Slider::SliderStyle style)
{
    using S = juce::Slider;
    return style == S::LinearVertical || style == S::LinearBarVertical || style == S::TwoValueVertical
        || style == S::ThreeValueVertical;
}

bool isBarStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
}

/** The part of a strip between two proportions of the slider's length (vertical: from the
    bottom up). */
juce::Rectangle<float> stripPart (juce::Rectangle<float> strip, bool vertical, float from, float to)
{
    // The ends may come in either order: a value below zero puts the fill's end before its origin.
    const float lo = juce::jmin (from, to), hi = juce::jmax (from, to);
    // Screen y grows downwards, so the part is measured up from the bottom. On a strip from y = 0
    // to 100, the part 0.5 to 0.75 starts at y = 25 and is 25 high.
    if (vertical)
        return { strip.getX(), strip.getBottom() - hi * strip.getHeight(), strip.getWidth(), (hi - lo) * strip.getHeight() };
    return { strip.getX() + lo * strip.getWidth(), strip.getY(), (hi - lo) * strip.getWidth(), strip.getHeight() };
}
} // namespace

// A slider with one value gets a flat strip, a fill and a thumb from drawLinearSliderThumb().
// Two-value and three-value sliders get a rounded track, a band between the minimum and maximum
// positions, and a line at each of those.
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    // This fades the whole component, including child components such as its text box, not just
    // what is painted here.
    slider.setAlpha (slider.isEnabled() ? 1.0f : 0.5f);
    const bool vertical = isVerticalStyle (style);
    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);

    if (! slider.isTwoValue() && ! slider.isThreeValue())
    {
        const auto range = slider.getRange();
        // Going through the slider's own conversion keeps any skew in its range, so the fill
        // follows the same scale as the thumb.
        const float p = (float) slider.valueToProportionOfLength (slider.getValue());
        // The fill grows from zero when the range spans it, otherwise from the low end. With an
        // unskewed range of -10 to 10 and a value of 5, z is 0.5 and p is 0.75, so only that
        // quarter is filled.
        const float z = (range.getStart() < 0.0 && range.getEnd() > 0.0) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
        // The strip is the middle half of the area: a height of 40 gives a strip 20 high, starting
        // 10 down.
        const auto strip = vertical ? area.withTrimmedLeft ((float) width / 4.0f).withWidth ((float) width / 2.0f)
                                    : area.withTrimmedTop ((float) height / 4.0f).withHeight ((float) height / 2.0f);
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (strip);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (stripPart (strip, vertical, z, p));
        drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float dim = slider.isEnabled() ? 1.0f : 0.5f;
    const auto text = slider.findColour (textColourId);
    const auto bar = vertical ? area.withTrimmedLeft ((float) width / 4.0f).withWidth ((float) width / 2.0f)
                              : area.withTrimmedTop ((float) height / 4.0f).withHeight ((float) height / 2.0f);
    g.setColour (slider.findColour (shadeColourId).withAlpha (0.5f * dim));
    g.fillRoundedRectangle (bar, 4.0f);

    // In a vertical slider the maximum has the smaller y, so it sets the top of the band and the
    // minimum sets the bottom.
    const auto between = vertical ? bar.withTop (maxSliderPos).withBottom (minSliderPos)
                                  : bar.withLeft (minSliderPos).withRight (maxSliderPos);
    g.setColour (text.withAlpha (0.5f * dim));
    g.fillRoundedRectangle (between, 4.0f);

    g.setColour (slider.isEnabled() ? text : text.withMultipliedBrightness (0.5f));
    for (float pos : { minSliderPos, maxSliderPos })
    {
        if (vertical)
            g.drawLine (bar.getX(), pos, bar.getRight(), pos, 3.0f);
        else
            g.drawLine (pos, bar.getY(), pos, bar.getBottom(), 3.0f);
    }
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float, float,
                                             float, juce::Slider::SliderStyle, juce::Slider&)
{
    g.setColour (juce::Colour (0xff008000));
    g.fillRect (x, y, width, height);
}

// Draws one of three markers: a thin line for bars, a two-part cap for vertical sliders, or a
// grooved cap for the rest.
void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The hue shifts slightly with the slider's x within its parent, so a row of sliders changes
    // colour gradually. At x = 1500 the shift is 0.11 of a full turn.
    const float tint = (float) slider.getX() * 1.1f / 15000.0f;
    const auto background = slider.findColour (backgroundColourId).withRotatedHue (tint);
    const auto accent = slider.findColour (accentColourId).withRotatedHue (tint);
    const auto panel = slider.findColour (panelColourId).withRotatedHue (tint);
    const auto text = slider.findColour (textColourId).withRotatedHue (tint);
    const float w = (float) width, h = (float) height, left = (float) x, top = (float) y;

    // Must come before the vertical test, since LinearBarVertical satisfies both and would
    // otherwise get a cap.
    if (isBarStyle (style))
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        if (style == juce::Slider::LinearBar)
            g.drawLine (sliderPos, top + 2.0f, sliderPos, top + h - 2.0f, 1.0f);
        else
            g.drawLine (left + 2.0f, sliderPos, left + w - 2.0f, sliderPos, 1.0f);
        return;
    }

    if (isVerticalStyle (style))
    {
        const float o = juce::jmin (w, 30.0f);
        // The cap is o / 2 high. Leaving when it does not fit also keeps the lower limit in the
        // jlimit() below from passing the upper one.
        if (o / 2.0f >= h)
            return;
        const float ox = left + (w - o) / 2.0f;
        const float proportion = (float) slider.valueToProportionOfLength (slider.getValue());
        // Keeps the cap inside the track. With w = 30 and h = 100 its centre stays between 7.5 and
        // 92.5 below the top, so a proportion of 1 gives 7.5 rather than 0.
        const float c = top + juce::jlimit (o / 4.0f, h - o / 4.0f, (1.0f - proportion) * h);
        const float q = o / 4.0f;

        // The two halves meet at c in the same background colour, so the seam does not show.
        g.setGradientFill (juce::ColourGradient::vertical (text, c - q, background, c));
        g.fillRoundedRectangle (ox, c - q, o, q, 4.0f);
        g.setGradientFill (juce::ColourGradient::vertical (background, c, panel, c + q));
        g.fillRoundedRectangle (ox, c, o, q, 4.0f);
        g.setColour (text.withAlpha (0.5f));
        g.drawRoundedRectangle (ox + 3.0f, c - q / 2.0f, o - 6.0f, q, 4.0f, 1.0f);
        return;
    }

    // Linear horizontal: a grooved cap riding on the track.
    const float t = juce::jlimit (left + h / 4.0f, left + w - h / 4.0f, sliderPos);
    // The cap is half as wide as it is high and centred on t, which was limited so that neither
    // side leaves the track. A 200 x 20 slider at x = 0 keeps t between 5 and 195.
    const juce::Rectangle<float> cap (t - h / 4.0f, top, h / 2.0f, h);
    juce::ColourGradient fill = juce::ColourGradient::vertical (accent, top, panel, top + h);
    // Equal stops at 0.3 and 0.6 make a flat middle band, with the shading left to the top and
    // bottom.
    fill.addColour (0.3, background);
    fill.addColour (0.6, background);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (cap, 6.0f);

    g.setColour (text.withAlpha (0.4f));
    // Grooves reach h / 6 from the centre, inside the cap's half width of h / 4.
    for (float dx : { 0.0f, -h / 12.0f, h / 12.0f, -h / 6.0f, h / 6.0f })
        g.drawLine (t + dx, top + 4.0f, t + dx, top + h - 4.0f, 0.7f);

    // A radial highlight that fades out at h / 2 from the centre, laid over the grooves.
    g.setGradientFill (juce::ColourGradient (text.withAlpha (0.25f), t, top + h / 2.0f,
                                             text.withAlpha (0.0f), t + h / 2.0f, top + h / 2.0f, true));
    g.fillRoundedRectangle (cap, 6.0f);
    g.setColour (text.withAlpha (0.6f));
    g.drawRoundedRectangle (t - h / 4.0f, top + 1.0f, h / 2.0f, h - 2.0f, 6.0f, 0.5f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    // The value is painted inside the dial, so the text box is removed. The test makes this happen
    // only while a box is present, not on every paint; the other settings are passed back
    // unchanged.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
        slider.setTextBoxStyle (juce::Slider::NoTextBox, ! slider.isTextBoxEditable(),
                                slider.getTextBoxWidth(), slider.getTextBoxHeight());

    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    // Leaves a margin of 3 pixels. An 80 x 60 area gives 27; the 6 pixel stroke runs along a
    // radius of 24 and so covers 21 to 27.
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f - 3.0f;
    // The arc is drawn at radius - 3, which has to stay positive.
    if (radius <= 3.0f)
        return;
    const auto centre = bounds.getCentre();
    const auto arc = [&] (float from, float to)
    {
        juce::Path p;
        p.addCentredArc (centre.x, centre.y, radius - 3.0f, radius - 3.0f, 0.0f, from, to, true);
        return p;
    };
    // Butt ends stop exactly at the arc's angles; rounded ones would overshoot the value by 3
    // pixels.
    const juce::PathStrokeType stroke (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (slider.findColour (shadeColourId));
    g.strokePath (arc (startAngle, endAngle), stroke);
    g.setColour (slider.findColour (accentColourId));
    // Angles from 1.2 pi to 2.8 pi with a proportion of 0.5 end at 2 pi, straight up.
    g.strokePath (arc (startAngle, startAngle + proportion * (endAngle - startAngle)), stroke);

    const auto text = slider.findColour (textColourId);
    g.setFont (kernedFont (11.0f));
    g.setColour (text.withAlpha (0.6f));
    // The name is centred in the upper half and the value in the full bounds, which keeps the two
    // lines apart.
    g.drawFittedText (slider.getName(), bounds.withHeight (bounds.getHeight() / 2.0f).toNearestInt(),
                      juce::Justification::centred, 1);
    g.setFont (kernedFont (12.0f));
    g.setColour (text);
    g.drawFittedText (slider.getTextFromValue (slider.getValue()), bounds.toNearestInt(), juce::Justification::centred, 1);
}
