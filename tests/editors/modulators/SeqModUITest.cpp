/*
 * Checks the step sequencer's editor: pointer positions become step values, the clear button
 * resets them, and the play dot, step bars and knob row follow fixed rules. Drawing goes through
 * the graph into the modulator's table, and the tests read it back from there at the start of a
 * step. The dot and bar rules are static functions, so they are tested without an editor.
 */
#include "editors/modulators/SeqModUI.h"
#include "framework/MidiParam.h"
#include "modulation/SeqMod.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
/** The value the sequencer holds at the start of step t of n. */
float stepStart (SeqMod& mod, int t, int n) { return mod.getTableEntry (mod.stepIndexAt ((double) t / n)); }
} // namespace

TEST (SeqModUI, DrawingFollowsThePointerAndClampsAtTheEdges)
{
    juce::ReferenceCountedObjectPtr<SeqMod> held (new SeqMod());
    auto& mod = *held;
    mod.stepsParam->setPlainValue (16.0f);
    mod.rebuildShapeTable();
    SeqModUI ui (&mod);
    ui.setSize (260, 150);
    auto& graph = ui.getGraph();
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();

    struct Case { juce::Point<float> at; int step; float value; };
    // Height maps to 1 at the top and -1 at the bottom. The extra pixel in x moves a point off the
    // border between two steps: 252 px wide, 127 / 252 * 16 is 8.06, so step 8. The order matters,
    // as step 0 must keep the 1 from the second case through the later ones.
    const Case cases[] = {
        { { w * 0.5f + 1.0f, h * 0.25f }, 8, 0.5f },     // a quarter down is +0.5
        { { -40.0f, -30.0f }, 0, 1.0f },                  // left of and above the graph
        { { w + 40.0f, h + 30.0f }, 15, -1.0f },          // right of and below: the last step
        { { w * 0.25f + 1.0f, h }, 4, -1.0f } };
    for (const auto& c : cases)
    {
        graph.drawAt (c.at);
        EXPECT_NEAR (stepStart (mod, c.step, 16), c.value, 1e-5f) << c.at.toString();
        // Ends the stroke, so the next case starts with no drawing in progress.
        graph.mouseUp (uitest::mouseAt (graph, c.at));
        EXPECT_FALSE (mod.isDrawing());
    }
    EXPECT_NEAR (stepStart (mod, 0, 16), 1.0f, 1e-5f); // the right edge never wrapped to the first step

    // The click is posted as a message, so the loop has to run before the steps can be read as
    // cleared.
    ui.getClearButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (int t = 0; t < 16; ++t)
        EXPECT_FLOAT_EQ (stepStart (mod, t, 16), 0.0f) << t;
}

TEST (SeqModUI, PlayDotAndStepBarsShowTheState)
{
    struct DotCase { bool armed, drawing; juce::Colour colour; };
    for (const auto& c : { DotCase { false, true, juce::Colours::orange.withAlpha (0.55f) },
                           DotCase { true, true, juce::Colours::red.withAlpha (0.75f) },
                           DotCase { true, false, juce::Colours::orangered.withAlpha (0.66f) } })
        EXPECT_EQ (SeqModUI::ModGraph::dotColour (c.armed, c.drawing), c.colour);

    // With 16 steps across 160 px and the mouse over the fifth step, only that bar is brighter.
    std::vector<int> bright;
    // Each step is 10 px wide, so the mouse at 45 px lies in index 4, which spans 40 to 50.
    for (int t = 0; t < 16; ++t)
        if (SeqModUI::ModGraph::stepBarAlpha (t, 16, 160.0f, 45.0f) == 0.3f)
            bright.push_back (t);
        else
            EXPECT_EQ (SeqModUI::ModGraph::stepBarAlpha (t, 16, 160.0f, 45.0f), 0.15f);
    EXPECT_EQ (bright, std::vector<int> { 4 });
}

TEST (SeqModUI, LaysOutTheKnobRowUnderTheGraph)
{
    juce::ReferenceCountedObjectPtr<SeqMod> held (new SeqMod());
    auto& mod = *held;
    SeqModUI ui (&mod);
    ui.setSize (260, 150);
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 252, 90));
    // A column is 40 px: six knobs take 240 px, and the half column left over, 20 px, holds sync
    // above range, each 28 px high to share the knobs' 56.
    const float c = 260.0f / 6.5f;
    const int order[] = { SeqModUI::length, SeqModUI::steps, SeqModUI::dest, SeqModUI::amount, SeqModUI::shape, SeqModUI::skew };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ui.getKnob (order[k]).getBounds(), juce::Rectangle<int> ((int) (k * c), 94, (int) c, 56)) << k;
    EXPECT_EQ (ui.getKnob (SeqModUI::sync).getBounds(), juce::Rectangle<int> ((int) (6 * c), 94, (int) (c * 0.5f), 28));
    EXPECT_EQ (ui.getKnob (SeqModUI::range).getY(), 94 + 28);
    for (int k : { SeqModUI::length, SeqModUI::dest, SeqModUI::shape })
        EXPECT_TRUE (ui.getKnob (k).labelOnly);
    EXPECT_EQ (ui.getClearButton().getWidth(), 16);
    EXPECT_TRUE (ui.getGraph().getBounds().contains (ui.getClearButton().getBounds()));

    // Too narrow for knobs: only the graph is laid out.
    SeqModUI narrow (&mod);
    // A fresh editor is needed here, because the first one's knobs already have bounds. Empty
    // bounds show that this layout gave the knob no place, while the graph still gets its 4 px
    // margins and 60 percent of the height.
    narrow.setSize (30, 100);
    EXPECT_EQ (narrow.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 22, 60));
    EXPECT_TRUE (narrow.getKnob (SeqModUI::steps).getBounds().isEmpty());
}
