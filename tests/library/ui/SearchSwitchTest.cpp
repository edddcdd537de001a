// The search page's "Local" and "Online" switches: which one is on shows at a glance.
#include "library/ui/SearchSwitch.h"
#include "ScreenGrab.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The share of a switch's pixels that stand out from the background it sits on. */
float litShare (SearchSwitch& button, juce::Colour background)
{
    const auto image = uitest::render (button);
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += StyleSheet::contrastRatio (background, background.overlaidWith (image.getPixelAt (x, y))) >= 3.0f;
    return (float) lit / (float) (image.getWidth() * image.getHeight());
}
} // namespace

TEST (SearchSwitch, OnIsALitPlateAndOffAFaintOutlineInEitherTheme)
{
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        uitest::ScopedDefaultStyle style;
        style.style.setSeedColour (theme.second);
        const auto background = style.style.findColour (StyleSheet::backgroundColourId);

        juce::Component page;
        page.setSize (120, 40);
        SearchSwitch local ("Local", StyleSheet::Icon::folder, "Search local");
        SearchSwitch online ("Online", StyleSheet::Icon::search, "Search online");
        for (auto* s : { &local, &online })
        {
            page.addAndMakeVisible (s);
            EXPECT_TRUE (s->getClickingTogglesState());
        }
        local.setBounds (10, 5, 25, 20);
        online.setBounds (39, 5, 25, 20);
        EXPECT_EQ (online.getTooltip(), "Search online");

        local.setToggleState (true, juce::dontSendNotification);
        online.setToggleState (false, juce::dontSendNotification);
        // On: most of the switch stands out (its plate); off: only a thin outline and the icon.
        EXPECT_GT (litShare (local, background), 0.6f) << theme.first;
        EXPECT_LT (litShare (online, background), 0.25f) << theme.first;

        const auto on = local.lookFor (true, false);
        const auto plate = background.overlaidWith (on.plate);
        EXPECT_TRUE (uitest::reads (plate, on.ink)) << theme.first;
        EXPECT_TRUE (uitest::reads (background, on.plate)) << theme.first;
        EXPECT_EQ (online.lookFor (false, false).plate.getAlpha(), 0) << theme.first;
        EXPECT_GT (StyleSheet::contrastRatio (background, background.overlaidWith (online.lookFor (false, false).ink)), 1.5f);

        // A picture three times the size: "Local" on, "Online" off.
        juce::Image picture (juce::Image::ARGB, page.getWidth() * 3, page.getHeight() * 3, true);
        {
            juce::Graphics g (picture);
            g.fillAll (background);
            g.addTransform (juce::AffineTransform::scale (3.0f));
            page.paintEntireComponent (g, true);
        }
        testsupport::savePicture (picture, "search-switches-" + theme.first + ".png");
    }
}
