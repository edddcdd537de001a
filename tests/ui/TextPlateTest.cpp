/*
 * Checks that a plate's colour, or the two ends of a gradient, is shifted just far enough for text
 * to read on it. Each case passes a plate and a wished text colour to the function under test,
 * asks the style sheet for the ink that suits the result, and measures the two together. The
 * measuring is done with a formula kept in these tests, so a mistake in the style sheet's own
 * contrast code cannot hide itself.
 */
#include "ui/StyleSheet.h"
#include "ui/TextPlate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
/** WCAG relative luminance, worked out here apart from the style sheet's own. */
double luminance (juce::Colour c)
{
    // Undoes the sRGB curve for one channel: a straight line near black, a power above it. Alpha
    // plays no part, so a translucent colour must be laid over its plate first.
    const auto linear = [] (juce::uint8 channel)
    {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Takes the colours in either order. The result runs from 1 for equal colours to 21 for black and
// white.
double ratio (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// The flag says whether the plate is expected to change, so a plate moved without need fails as
// well.
struct PlateCase
{
    const char* name;
    juce::Colour plate, text;
    bool moves;
};
} // namespace

TEST (TextPlate, PlatesNearMidGreyMoveUntilTheirTextReadsOthersStay)
{
    // Mid-grey is the hard case. On 0x74 grey white has about 4.67, but with the plate 8 %
    // brighter just 4.12, and black starts at 4.49, so no ink will do until the plate itself
    // moves.
    const std::vector<PlateCase> cases {
        { "dark plate, light text", juce::Colour (0xff1c1f21), juce::Colour (0xfff2f2f3), false },
        { "light plate, dark text", juce::Colour (0xffd8dce4), juce::Colour (0xff202020), false },
        { "mid-grey plate, orange text", juce::Colour (0xff707385), juce::Colour (0xffd08850), true },
        { "mid-grey plate, white text", juce::Colour (0xff6f7989), juce::Colours::white, true },
        { "mid-grey plate, grey text", juce::Colour (0xff747474), juce::Colour (0xff808080), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plate = plateForText (c.plate, c.text);
        EXPECT_EQ (plate != c.plate, c.moves);
        EXPECT_TRUE (plate.isOpaque());
        // The ink is picked once, for the plate as returned, and must then hold on the shaded
        // versions too, as when a highlight changes the plate but not its text.
        const auto ink = StyleSheet::readableOn (plate, c.text);
        // Reads as drawn, and on the plate shaded 8 % either way.
        for (float shade : { 0.92f, 1.0f, 1.08f })
        {
            const auto shaded = plate.withMultipliedBrightness (shade);
            EXPECT_GE (ratio (shaded, shaded.overlaidWith (ink)), 4.5) << shade;
        }
        // A moved plate stays near what it was: a shade, not a new colour.
        EXPECT_LT (std::abs (plate.getPerceivedBrightness() - c.plate.getPerceivedBrightness()), 0.2f);
    }
}

TEST (TextPlate, AGradientsEndsBothCarryTheTextOfItsNearEnd)
{
    // The flag here has the opposite sense to the one above: true means that both ends must come
    // back unchanged.
    struct GradientCase
    {
        const char* name;
        juce::Colour from, to, text;
        bool keeps;
    };
    const std::vector<GradientCase> cases {
        { "dark bar, light text", juce::Colour (0xff363a41), juce::Colour (0xff292c31), juce::Colour (0xe6e6e6e7), true },
        { "light bar, dark text", juce::Colour (0xffd0d4dc), juce::Colour (0xffe4e6ec), juce::Colour (0xff202020), true },
        { "either side of mid-grey, light text", juce::Colour (0xff6c6f82), juce::Colour (0xff787a8d), juce::Colour (0xe6e6e6e7), false },
        { "mid-grey into light, faint text", juce::Colour (0xff707385), juce::Colour (0xffa0a4b0), juce::Colour (0x80e6e6e7), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [top, bottom] = gradientForText (c.from, c.to, c.text);
        EXPECT_TRUE (top.isOpaque() && bottom.isOpaque());
        EXPECT_EQ (top == c.from && bottom == c.to, c.keeps);
        // One colour, the one picked for the whole gradient, reads on both ends as drawn and
        // shaded 8 % either way.
        const auto ink = StyleSheet::readableOn ({ top, bottom }, c.text);
        for (auto end : { top, bottom })
            for (float shade : { 0.92f, 1.0f, 1.08f })
            {
                const auto shaded = end.withMultipliedBrightness (shade);
                EXPECT_GE (ratio (shaded, shaded.overlaidWith (ink)), 4.5) << end.toString() << " " << shade;
            }
        // The far end moves no further than to the near one.
        EXPECT_LE (std::abs (bottom.getPerceivedBrightness() - c.to.getPerceivedBrightness()),
                   std::abs (top.getPerceivedBrightness() - c.to.getPerceivedBrightness()) + 0.02f);
    }
}
