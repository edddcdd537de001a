/*
 * Checks the ADSR envelope graph and the two panels that hold one, by driving real components with
 * made-up mouse events and off-screen renders. Geometry tests call static functions with plain
 * numbers. Interaction tests render first, because the graph's shape is rebuilt while painting,
 * then move the mouse to pick a stage and drag to edit its parameter. Repaint tests write the
 * running stage and position into the modulator's `shown` state, ask the graph whether and where
 * it wants painting, and compare pictures with a graph painted whole or built afresh.
 */
#include "editors/glitch/ADSR_ControlUI.h"
#include "editors/modulators/ADSRModUI.h"
#include "framework/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/StyleSheet.h"

#include <functional>

#include <gtest/gtest.h>

TEST (ADSR_GenGraph, StagesShareTheWidthAndAZeroTotalNeverDivides)
{
    // The three times add up to 100 ms and share 0.8 of the width, while the sustain has a fixed
    // 0.2. The attack therefore gets 0.8 * 10 / 100 = 0.08, the decay 0.24 and the release 0.48.
    ADSR_GenGraph::Shape s;
    s.attackMs = 10.0f; s.decayMs = 30.0f; s.releaseMs = 60.0f;
    ADSR_GenGraph::computeFractions (s);
    EXPECT_FLOAT_EQ (s.attackFrac, 0.08f);
    EXPECT_FLOAT_EQ (s.decayFrac, 0.24f);
    EXPECT_FLOAT_EQ (s.releaseFrac, 0.48f);
    EXPECT_FLOAT_EQ (s.sustainFrac, 0.2f);

    // With every time at zero the share of each stage would be 0 / 0. The fractions must still be
    // finite and fill the width, since the path is built from them and one NaN would spoil its
    // bounds.
    ADSR_GenGraph::Shape zero;
    ADSR_GenGraph::computeFractions (zero);
    for (float f : { zero.attackFrac, zero.decayFrac, zero.releaseFrac })
        EXPECT_TRUE (std::isfinite (f));
    EXPECT_NEAR (zero.attackFrac + zero.decayFrac + zero.sustainFrac + zero.releaseFrac, 1.0f, 1e-6f);
    const auto path = ADSR_GenGraph::buildPath (zero, 150.0f, 100.0f);
    EXPECT_TRUE (path.getBounds().isFinite());

    // Hover picks the stage column; past the release it keeps the last stage.
    struct Case { float x; int stage; };
    // On a width of 100 the columns end at 8, 32, 52 and 100, so 5, 20, 40 and 99 fall into stages
    // 1 to 4 in turn.
    for (const auto& c : { Case { 5.0f, 1 }, Case { 20.0f, 2 }, Case { 40.0f, 3 }, Case { 99.0f, 4 } })
        EXPECT_EQ (ADSR_GenGraph::stageAt (s, c.x, 100.0f, 0), c.stage) << c.x;
    // 120 lies past the right edge, so the stage passed in as the last argument comes back
    // unchanged.
    EXPECT_EQ (ADSR_GenGraph::stageAt (s, 120.0f, 100.0f, 2), 2);
}

namespace
{
/** Presses at `from` and drags to `to`. */
void pressAndDrag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    // The drag event reuses the press's source, modifiers and time and carries `from` as its
    // mouse-down position, so a handler can measure the distance from there. No release is sent.
    const auto start = uitest::mouseAt (c, from);
    c.mouseDown (start);
    c.mouseDrag (juce::MouseEvent (start.source, to, start.mods, 1.0f, 0, 0, 0, 0, &c, &c,
                                   start.eventTime, from, start.eventTime, 1, false));
}
} // namespace

TEST (ADSR_GenGraph, VerticalDragsEditTheHoveredStage)
{
    ADSRMod mod;
    ADSR_GenGraph graph (&mod);
    graph.setSize (200, 100);
    uitest::render (graph);   // rebuilds the shape
    const float w = 200.0f;
    const auto& shape = graph.getShape();
    // Gives the middle of a stage's column in pixels. The shape is held by reference, so the edges
    // are read anew at each call, and stages count from 1, which makes `edges[stage - 1]` the left
    // edge.
    auto xIn = [&] (int stage)
    {
        const float edges[] = { 0.0f, shape.attackFrac, shape.attackFrac + shape.decayFrac,
                                shape.attackFrac + shape.decayFrac + shape.sustainFrac, 1.0f };
        return (edges[stage - 1] + edges[stage]) * 0.5f * w;
    };

    // 100 px down over the attack takes its slope from 0.2 to 1.
    mod.attackSlopeParam->setNormalisedValue (0.2f, true, 0.0);
    // The move has to come before the press, because the drag edits the stage under the mouse.
    graph.mouseMove (uitest::mouseAt (graph, { xIn (1), 50.0f }));
    EXPECT_EQ (graph.getHoveredStage(), 1);
    // On this 100 px high graph one pixel is worth 0.01, so 0.2 + 1.0 goes past the top and is
    // held at 1.
    pressAndDrag (graph, { xIn (1), 10.0f }, { xIn (1), 110.0f });
    EXPECT_FLOAT_EQ (mod.attackSlopeParam->getNormalisedValue(), 1.0f);

    // Dragging up over the sustain raises the level.
    const float sustainBefore = mod.sustainParam->getNormalisedValue();
    graph.mouseMove (uitest::mouseAt (graph, { xIn (3), 50.0f }));
    // The sustain runs the other way from the slopes: 20 px up adds 0.2, limited to 1.
    pressAndDrag (graph, { xIn (3), 60.0f }, { xIn (3), 40.0f });
    EXPECT_NEAR (mod.sustainParam->getNormalisedValue(), juce::jmin (1.0f, sustainBefore + 0.2f), 1e-5f);

    // A drag that started over the release keeps editing it outside its column.
    graph.mouseMove (uitest::mouseAt (graph, { xIn (4), 50.0f }));
    const float releaseBefore = mod.releaseSlopeParam->getNormalisedValue();
    // The drag ends at x = 2, inside the attack's column, and 30 px higher, which takes 0.3 off
    // the release slope. The attack slope checked below must still be the 1.0 left by the first
    // drag.
    pressAndDrag (graph, { xIn (4), 50.0f }, { 2.0f, 20.0f });
    EXPECT_NEAR (mod.releaseSlopeParam->getNormalisedValue(), juce::jmax (0.0f, releaseBefore - 0.3f), 1e-5f);
    EXPECT_FLOAT_EQ (mod.attackSlopeParam->getNormalisedValue(), 1.0f);
}

TEST (ADSR_GenGraph, RepaintsOnlyWhenTheRunningDotMovesAPixel)
{
    ADSRMod mod;
    ADSR_GenGraph graph (&mod);
    graph.setSize (200, 100);
    double now = 100.0;
    // The graph reads its time from this variable, so the test decides how far apart the ticks are
    // and never waits.
    graph.setPacingClock ([&] { return now; });
    auto* state = &mod.shown; // as the audio thread publishes its running state
    uitest::render (graph);   // rebuilds the shape
    const float attackMs = juce::jmax (graph.getShape().attackMs, 1.0f);

    // Display ticks a second apart (the pacing never holds a repaint back); each repaint the
    // graph asks for is painted before the next tick, as the window would.
    auto repaintsOverTicks = [&] (int ticks)
    {
        int repaints = 0;
        for (int t = 0; t < ticks; ++t)
        {
            now += 1.0;
            // The render after a tick that asks for a repaint matters: it brings the painted dot
            // up to date. Without it the graph would go on comparing with the old dot and could
            // ask again at the next tick.
            if (graph.handleVerticalBlank())
            {
                ++repaints;
                uitest::render (graph);
            }
        }
        return repaints;
    };

    // `from` and `to` are multiples of the attack time. A step of 0.0001 moves the dot less than
    // 0.02 px sideways even if the attack filled all 200 px, so it must not cause a repaint.
    struct Case { const char* what; int stage; float from, to; int repaints; };
    const Case cases[] = {
        { "idle, time passing", 0, 0.0f, 5000.0f, 0 },
        { "held in the sustain", 3, 0.0f, 5000.0f, 0 },
        { "attack, less than a pixel on", 1, 0.5f, 0.5f + 1.0e-4f, 0 },
        { "attack, halfway on", 1, 0.0f, 0.5f, 1 },
    };
    for (const auto& c : cases)
    {
        state->stage = c.stage;
        state->position = c.from * attackMs;
        // Painting the starting position first settles the graph, so that whatever is counted
        // afterwards comes from the move to `to` alone.
        uitest::render (graph);
        EXPECT_EQ (repaintsOverTicks (5), 0) << c.what << ", before";
        state->position = c.to * attackMs;
        // Five ticks but at most one repaint: once the new position is painted, the remaining
        // ticks find nothing to change.
        EXPECT_EQ (repaintsOverTicks (5), c.repaints) << c.what;
    }
    state->stage = 3;
    uitest::render (graph);
    state->stage = 4;   // the release starts: the dot appears
    EXPECT_EQ (repaintsOverTicks (5), 1);
    EXPECT_FALSE (graph.hasVisibleChange());
}

TEST (ADSR_GenGraph, RepaintsOnlyAroundTheDotAndLooksAsIfPaintedWhole)
{
    // Two graphs of one envelope: one repaints only the area it asks for each frame, the other
    // repaints whole; after every frame their pictures must be the same.
    ADSRMod mod;
    // Both graphs read the same modulator, so each frame's stage and position reach them together
    // and any difference in the pictures comes from the way they were painted.
    ADSR_GenGraph partial (&mod), whole (&mod);
    for (auto* graph : { &partial, &whole })
        graph->setSize (200, 100);
    auto* state = &mod.shown; // as the audio thread publishes its running state
    // This picture is kept through the whole sequence. What a frame leaves out of its area stays
    // as earlier frames painted it.
    auto picture = uitest::render (partial);
    uitest::render (whole);
    const float attackMs = juce::jmax (partial.getShape().attackMs, 1.0f);
    const float releaseMs = juce::jmax (partial.getShape().releaseMs, 1.0f);

    // `wholeGraph` marks the frames that must ask for the full bounds: entering the sustain, and
    // leaving it for the release. The others must name a smaller area.
    struct Frame { const char* what; int stage; float elapsedMs; bool wholeGraph; };
    const Frame frames[] = {
        { "the attack starts", 1, 0.0f, false },
        { "a third into the attack", 1, attackMs / 3.0f, false },
        { "near the attack's end", 1, attackMs * 0.9f, false },
        { "the sustain's line", 3, 0.0f, true },
        { "the release starts", 4, 0.0f, true },
        { "half the release", 4, releaseMs * 0.5f, false },
        { "idle", 0, 0.0f, false },
    };
    int repainted = 0;
    for (const auto& frame : frames)
    {
        state->stage = frame.stage;
        state->position = frame.elapsedMs;
        if (! partial.hasVisibleChange())
            continue;
        ++repainted;
        const auto area = partial.areaToRepaint();
        EXPECT_EQ (area == partial.getLocalBounds(), frame.wholeGraph) << frame.what;
        // The area is emptied before painting, as drawing over the old pixels would blend
        // translucent and smoothed edges twice and differ from a fresh picture.
        picture.clear (area);
        {
            juce::Graphics g (picture);
            // The clip keeps the paint inside the requested area. If that area missed part of the
            // old or the new dot, a remnant or a gap would stay in the picture and the comparison
            // would fail.
            g.reduceClipRegion (area);
            partial.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (uitest::sameImages (picture, uitest::render (whole))) << frame.what;
    }
    EXPECT_GE (repainted, 6) << "every frame but the last moves the dot";
}

TEST (ADSR_ControlUI, CompactPanelsOverlayTheKnobLabels)
{
    ADSRMod mod;
    ADSR_ControlUI panel (&mod);
    // At a height of 100 the graph takes 80 px, and at 200 it takes 120. The knobs'
    // `forceKnobDrag` changes with the height too, so both sizes are tried on one panel to show
    // that resizing updates it.
    panel.setSize (150, 100);
    EXPECT_EQ (panel.getGraph().getHeight(), 80);
    EXPECT_FALSE (panel.getKnob (0)->forceKnobDrag);
    panel.setSize (150, 200);
    EXPECT_EQ (panel.getGraph().getHeight(), 120);
    EXPECT_TRUE (panel.getKnob (3)->forceKnobDrag);
    // Three gaps of 4 px leave 138 of the 150 px for four knobs, 34.5 px each. The fourth starts
    // at 3 * 38.5 = 115.5, cut to 115.
    EXPECT_EQ (panel.getKnob (3)->getX(), (int) (3 * (138 * 0.25f + 4.0f)));
}

TEST (ADSRModUI, TriggerThresholdFromTheMouseOnlyAndTheLayout)
{
    // The scale covers 60 dB: its bottom is 0.001, which is -60 dB. A level of 0.1 is -20 dB and
    // sits at (60 - 20) / 60 = 2/3. Zero has no logarithm and must give exactly 0.
    EXPECT_FLOAT_EQ (ADSRModUI::TriggerLevel::levelForProportion (1.0f), 1.0f);
    EXPECT_NEAR (ADSRModUI::TriggerLevel::levelForProportion (0.0f), 0.001f, 1e-7f);
    EXPECT_EQ (ADSRModUI::TriggerLevel::meterProportion (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (ADSRModUI::TriggerLevel::meterProportion (0.1f), 2.0f / 3.0f);

    juce::ReferenceCountedObjectPtr<ADSRMod> mod (new ADSRMod());
    ADSRModUI editor (mod.get());
    editor.setSize (300, 150);
    // The graph starts at 22 and takes the remaining 278 px. A quarter of that is 69.5, cut to 69
    // for each knob, and the knobs fill the 56 px from y = 94 to the bottom.
    EXPECT_EQ (editor.getTrigger().getBounds(), juce::Rectangle<int> (2, 22, 12, 124));
    EXPECT_EQ (editor.getGraph().getBounds(), juce::Rectangle<int> (22, 0, 278, 90));
    EXPECT_EQ (editor.getKnob (3).getBounds(), juce::Rectangle<int> (22 + 3 * 69, 94, 69, 56));
    EXPECT_EQ (editor.getKnob (0).getTooltip(), "Attack Time\nhow quickly the sound builds");

    // A value set from code does not reach the modulator.
    const float before = mod->triggerLevel.load();
    editor.getTrigger().setValue (editor.getTrigger().getMaximum());
    EXPECT_EQ (mod->triggerLevel.load(), before);
}

TEST (ADSR_GenGraph, KeptCurveLooksAsIfDrawnFromScratch)
{
    // One graph keeps its curve between paints; after each change a new graph of the same
    // envelope, size and theme draws everything from scratch, and the pictures must match.
    ADSRMod mod;
    ADSR_GenGraph kept (&mod);
    kept.setSize (200, 100);
    auto* state = &mod.shown; // as the audio thread publishes its running state
    state->stage = 1;
    // This first paint builds the shape, which the next line needs for the attack time, and gives
    // the graph a curve to keep.
    uitest::render (kept);
    state->position = juce::jmax (kept.getShape().attackMs, 1.0f) * 0.4f;

    struct Step { const char* what; std::function<void()> change; };
    // The steps build on each other, so each one starts from a curve kept under the previous
    // settings. The parameter steps call `changeListenerCallback` directly, so the kept graph
    // learns of the new value at once.
    const Step steps[] = {
        { "the dot moved", [] {} },
        { "a slope changed", [&] { mod.attackSlopeParam->setNormalisedValue (0.9f, true, 0.0); kept.changeListenerCallback (nullptr); } },
        { "the sustain changed", [&] { mod.sustainParam->setNormalisedValue (0.2f, true, 0.0); kept.changeListenerCallback (nullptr); } },
        { "resized", [&] { kept.setSize (260, 120); } },
        { "another theme", [&] { kept.setColour (StyleSheet::shadeColourId, juce::Colour (0xffe8e4da)); } },
    };
    for (const auto& step : steps)
    {
        step.change();
        ADSR_GenGraph fresh (&mod);
        fresh.setSize (kept.getWidth(), kept.getHeight());
        // The theme step sets the colour on the kept graph only, so it is copied to the new one.
        // Without a colour of its own, the new graph is left to its default.
        if (kept.isColourSpecified (StyleSheet::shadeColourId))
            fresh.setColour (StyleSheet::shadeColourId, kept.findColour (StyleSheet::shadeColourId));
        EXPECT_TRUE (uitest::sameImages (uitest::render (kept), uitest::render (fresh))) << step.what;
    }
}
