/*
 * Checks the envelope follower's editor without playing audio: how two slider thumbs become a
 * decibel window, what leaves that window alone, how the history picture is sized and scrolled,
 * and where the controls sit. Each modulator is held by a counted pointer declared before the
 * editor or graph that takes its raw address, so the user of that address is destroyed first.
 */
#include "editors/modulators/EnvFollModUI.h"
#include "modulation/EnvFollMod.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

TEST (EnvFollModUI, ThumbsGiveAWindowAtLeastOneDecibelWide)
{
    struct Case { float min, max, lo, hi; };
    // The lower thumb leads: the window grows upwards from it, so -20/-20 ends at -19 and the
    // crossed -10/-30 ends at -9. At 0 there is no room above, so the lower end gives way to -1.
    const Case cases[] = {
        { -40.0f, -10.0f, -40.0f, -10.0f },
        { -20.0f, -20.0f, -20.0f, -19.0f },   // both thumbs together
        { 0.0f, 0.0f, -1.0f, 0.0f },          // together at the top
        { -60.0f, -60.0f, -60.0f, -59.0f },   // together at the bottom
        { -10.0f, -30.0f, -10.0f, -9.0f } };  // crossed: the upper one never lies below
    for (const auto& c : cases)
    {
        const auto window = EnvFollModUI::RangeTrigger::windowFor (c.min, c.max);
        EXPECT_FLOAT_EQ (window.getStart(), c.lo) << c.min << " " << c.max;
        EXPECT_FLOAT_EQ (window.getEnd(), c.hi) << c.min << " " << c.max;
    }
}

TEST (EnvFollModUI, OnlyTheMouseMovesTheWindow)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> held (new EnvFollMod());
    auto& mod = *held;
    mod.envRangeMin = -48.0f;
    mod.envRangeMax = -6.0f;
    EnvFollModUI ui (&mod);
    auto& range = ui.getRange();
    EXPECT_DOUBLE_EQ (range.getMinValue(), -48.0);
    EXPECT_DOUBLE_EQ (range.getMaxValue(), -6.0);
    // Synchronous, so a listener that wrote back to the modulator would have done so before the
    // checks below.
    range.setMinAndMaxValues (-20.0, -20.0, juce::sendNotificationSync);   // from code, not the mouse
    EXPECT_FLOAT_EQ (mod.envRangeMin.load(), -48.0f);
    EXPECT_FLOAT_EQ (mod.envRangeMax.load(), -6.0f);
}

TEST (EnvFollModUI, HistoryImageFollowsTheGraphSizeWithinLimits)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> held (new EnvFollMod());
    auto& mod = *held;
    EnvFollModUI::HistGraph graph (&mod);
    graph.setSize (90, 40);   // too small: the first image stays
    EXPECT_EQ (graph.getHistory().getBounds(), juce::Rectangle<int> (0, 0, 100, 50));
    graph.setSize (1920, 1080);
    EXPECT_EQ (graph.getHistory().getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    graph.setSize (300, 80);
    EXPECT_EQ (graph.getHistory().getBounds(), juce::Rectangle<int> (0, 0, 300, 80));

    // Each paint scrolls the history 2 px and draws the newest values at the right edge.
    mod.shown.target = 0.5f;
    mod.shown.phase = 1.0f;
    // Five paints of 2 px fill the last 10 of 300 columns, 290 to 299. Column 298 therefore shows
    // the traces, while 280 and the background sample at column 0 are still untouched.
    for (int i = 0; i < 5; ++i)
        uitest::render (graph);
    const auto& history = graph.getHistory();
    const auto background = history.getPixelAt (0, 40);
    EXPECT_NE (history.getPixelAt (298, 4), background);    // output 1 at the top
    EXPECT_NE (history.getPixelAt (298, 40), background);   // input 0.5 in the middle
    EXPECT_EQ (history.getPixelAt (280, 4), background);    // not yet reached by the scroll
}

TEST (EnvFollModUI, LaysOutRangeGraphAndKnobs)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> held (new EnvFollMod());
    auto& mod = *held;
    EnvFollModUI ui (&mod);
    ui.setSize (300, 160);
    EXPECT_EQ (ui.getRange().getBounds(), juce::Rectangle<int> (5, 22, 20, 120));
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int> (45, 0, 255, 80));
    EXPECT_EQ (ui.getKnob (EnvFollModUI::attack).getBounds(), juce::Rectangle<int> (35, 84, 50, 50));
    EXPECT_EQ (ui.getKnob (EnvFollModUI::release).getX(), 89);
    EXPECT_EQ (ui.getKnob (EnvFollModUI::hold).getX(), 143);
    // Centred under the attack knob: 48 + 12 and 35 + 25 both give 60. Its top is 4 px below that
    // knob, 84 + 50 + 4.
    EXPECT_EQ (ui.getKnob (EnvFollModUI::attackSlope).getBounds(), juce::Rectangle<int> (48, 138, 24, 24));
    EXPECT_FALSE (ui.getKnob (EnvFollModUI::sync).isVisible());
}
