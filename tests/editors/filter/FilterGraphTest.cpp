#include "editors/filter/FilterGraph.h"
#include "engines/SiltvaneProcessor.h"
#include "framework/SharedConstants.h"
#include "framework/MidiParam.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The level the graph last drew nearest a frequency. */
float shownLevelAt (const FilterGraph& graph, float hz)
{
    const auto& levels = graph.getShownLevels();
    const int n = (int) levels.size();
    int nearest = 0;
    for (int i = 0; i < n; ++i)
        if (std::abs (std::log (convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / (float) n) / hz))
            < std::abs (std::log (convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (nearest + 1) / (float) n) / hz)))
            nearest = i;
    return n > 0 ? levels[(size_t) nearest] : 0.0f;
}
} // namespace

TEST (FilterGraph, DecibelMappingKeepsTheKnobsRangeWhateverIsShown)
{
    FilterGraph::Range wide { 36.0f, -36.0f };
    FilterGraph::Range standard;
    EXPECT_FLOAT_EQ (FilterGraph::levelToPixel (24.0f, standard, 200.0f), 0.0f);
    EXPECT_FLOAT_EQ (FilterGraph::levelToPixel (0.0f, standard, 200.0f), 100.0f);
    EXPECT_FLOAT_EQ (FilterGraph::levelToPixel (0.0f, wide, 200.0f), 100.0f);
    EXPECT_FLOAT_EQ (FilterGraph::levelToPixel (24.0f, wide, 180.0f), 30.0f);
    // The y knob's 0..1 is always -24..+24 dB: its pixel and back give the same value.
    for (float v : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        const float py = FilterGraph::levelToPixel (v * 48.0f - 24.0f, wide, 180.0f);
        EXPECT_NEAR (FilterGraph::knobFromPixel (py, wide, 180.0f), v, 1e-5f) << v;
    }
    EXPECT_EQ (FilterGraph::knobFromPixel (-50.0f, standard, 200.0f), 1.0f);
    EXPECT_EQ (FilterGraph::knobFromPixel (0.0f, standard, 0.0f), 0.0f);
    // A collapsed range falls back to 48 dB.
    EXPECT_FLOAT_EQ ((FilterGraph::Range { 1.0f, 0.5f }).span(), 48.0f);

    EXPECT_EQ (FilterGraph::frequencyLabel (15000), "15k");
    EXPECT_EQ (FilterGraph::frequencyLabel (500), "500");
}

TEST (FilterGraph, RangeWidensForTallCurvesAndEasesBackWhenTheyShrink)
{
    // A flat response asks for 24 + 10 % of 48 at the top.
    const auto flat = FilterGraph::targetRange ({ -3.0f, 0.0f, 3.0f }, std::nullopt);
    EXPECT_FLOAT_EQ (flat.top, 28.8f);
    EXPECT_FLOAT_EQ (flat.bottom, -24.0f);
    const auto deep = FilterGraph::targetRange ({ -60.0f, 30.0f }, std::nullopt);
    EXPECT_FLOAT_EQ (deep.bottom, -60.0f);
    EXPECT_FLOAT_EQ (deep.top, 39.0f);
    EXPECT_FLOAT_EQ (FilterGraph::targetRange ({}, 23.0f).top, 26.0f + 50.0f * 0.1f);

    FilterGraph::Range shown { deep.top, deep.bottom };
    FilterGraph::ease (shown, flat, true);        // held while the mouse is down
    EXPECT_EQ (shown.top, deep.top);
    EXPECT_EQ (shown.hold, 10);
    for (int frame = 0; frame < 5; ++frame)
        FilterGraph::ease (shown, flat, false);   // a short hold first
    EXPECT_EQ (shown.top, deep.top);
    for (int frame = 0; frame < 200; ++frame)
        FilterGraph::ease (shown, flat, false);
    EXPECT_EQ (shown.top, flat.top);              // both ends come all the way back
    EXPECT_EQ (shown.bottom, flat.bottom);
    FilterGraph::ease (shown, flat, false);
    EXPECT_EQ (shown.hold, 10);
}

TEST (FilterGraph, DraggingSetsCutoffAndSecondKnobThroughTheDecibelScale)
{
    SiltvaneProcessor filter;
    FilterGraph graph (&filter);
    graph.setSize (300, 200);
    auto* cutoff = filter.getParam (2);
    auto* second = filter.getParam (3);
    ASSERT_NE (cutoff, nullptr);
    graph.mouseDown (uitest::mouseAt (graph, { 150.0f, 50.0f }));
    graph.mouseUp (uitest::mouseAt (graph, { 150.0f, 50.0f }));
    EXPECT_NEAR (cutoff->getValue(), 0.5f, 0.01f);
    EXPECT_NEAR (second->getValue(), 0.75f, 0.01f);   // 12 dB on the -24..+24 scale
    graph.mouseDown (uitest::mouseAt (graph, { 400.0f, 500.0f }));
    graph.mouseUp (uitest::mouseAt (graph, { 400.0f, 500.0f }));
    EXPECT_EQ (cutoff->getValue(), 1.0f);
    EXPECT_EQ (second->getValue(), 0.0f);
}

TEST (FilterGraph, TopologyChooserFollowsTheProcessorAndMorphingOffersTheMorphModes)
{
    SiltvaneProcessor filter;
    FilterGraph graph (&filter);
    graph.setSize (300, 200);
    graph.refreshFromProcessor();
    EXPECT_EQ (graph.getTopologyChooser().getSelectedId(), filter.getEngine().getEffectiveTopologyIndex() + 1);

    graph.getTopologyChooser().setSelectedId (Topology::metamorph + 1, juce::sendNotificationSync); // "Metamorph"
    EXPECT_EQ (filter.getEngine().getEffectiveTopologyIndex(), Topology::metamorph);
    auto& types = graph.getTypeChooser();
    ASSERT_EQ (types.getNumItems(), 3);
    EXPECT_EQ (types.getItemText (0), "LP-BP-HP");
    EXPECT_EQ (filter.getEngine().getFilterMode(), 9);

    graph.getTopologyChooser().setSelectedId (Topology::saturatedSVF + 1, juce::sendNotificationSync); // "Analog"
    EXPECT_EQ (graph.getTypeChooser().getNumItems(), 7);
    EXPECT_LT (filter.getEngine().getFilterMode(), 9);
}

TEST (FilterGraph, RendersANewFrameOnlyWhenSomethingItShowsChanged)
{
    SiltvaneProcessor filter;
    filter.prepareToPlay (48000.0, 512);
    FilterGraph graph (&filter);
    graph.setSize (300, 200);
    auto frame = [&]
    {
        // As the display tick and the canvas's paint do it: the area, then a render.
        graph.areaToRepaint();
        graph.renderGraph();
    };
    auto settle = [&]
    {
        for (int n = 0; n < 400 && graph.hasVisibleChange(); ++n)
            frame();
        return ! graph.hasVisibleChange();
    };
    // The first frame shows the curve's own range: an editor just opened has nothing to ease
    // from, and must not keep repainting while nothing plays. A paint shows the frame the paint
    // before it rendered, so one more paint brings the first frame to the screen.
    frame();
    EXPECT_TRUE (graph.hasVisibleChange());
    frame();
    EXPECT_FALSE (graph.hasVisibleChange());
    ASSERT_TRUE (settle()); // the range has eased to its target, the response is drawn

    filter.getParam (2)->setNormalisedValue (0.3f, true, 0.0); // the cutoff moved
    EXPECT_TRUE (graph.hasVisibleChange());
    ASSERT_TRUE (settle());

    // Audio through the filter: the spectrum's next frame is something new to show.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        filter.processBlock (block, midi);
    }
    settle();
    const int frames = graph.getSpectrum().getFrameCount();
    ASSERT_TRUE (graph.getSpectrum().renderFrame());
    EXPECT_GT (graph.getSpectrum().getFrameCount(), frames); // (taking the view's size counts too)
    EXPECT_TRUE (graph.hasVisibleChange());
    // The frames before it drew no spectrum at all: the area asked for must still reach it.
    EXPECT_FALSE (graph.areaToRepaint().isEmpty());
}

TEST (FilterGraph, WhileOnlyTheSpectrumMovesARepaintOfItsRowsLeavesTheFullPicture)
{
    // A screen that takes each frame only inside the area the graph asks to repaint must end up
    // with the picture of a full repaint, frame after frame; a moved cutoff repaints it all.
    uitest::ScopedDefaultStyle style;
    SiltvaneProcessor filter;
    filter.prepareToPlay (48000.0, 512);
    FilterGraph graph (&filter);
    graph.setSize (300, 200);
    auto& canvas = graph.getCanvas();
    canvas.paintWithoutPeer = true;

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (11);
    juce::Image screen (juce::Image::ARGB, 300, 200, true);
    int partial = 0;
    for (int frame = 0; frame < 30; ++frame)
    {
        const bool moved = frame == 15;
        if (moved)
            filter.getParam (2)->setNormalisedValue (0.3f, true, 0.0);
        for (int b = 0; b < 4; ++b)
        {
            const float level = frame % 7 == 3 ? 0.05f : 0.01f; // now and then louder: the trail rises and fades
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, (random.nextFloat() - 0.5f) * level);
            filter.processBlock (block, midi);
        }
        graph.getSpectrum().renderFrame();

        const auto area = canvas.areaToRepaint();
        juce::Image picture (juce::Image::ARGB, 300, 200, true);
        {
            juce::Graphics g (picture);
            canvas.paintEntireComponent (g, false);
        }
        if (moved)
            EXPECT_EQ (area, graph.getLocalBounds());
        partial += area.getHeight() < 200;
        screen.clear (area);
        {
            juce::Graphics g (screen);
            g.reduceClipRegion (area);
            g.drawImageAt (picture, 0, 0);
        }
        ASSERT_TRUE (uitest::sameImages (screen, picture)) << "frame " << frame << ", repainted " << area.toString();
    }
    EXPECT_GE (partial, 20) << "the spectrum's frames repaint only its rows";
}

TEST (FilterGraph, ShowsTheChosenFilterWhetherOrNotAudioIsPrepared)
{
    // A standalone without a sound card, or a plug-in its host has not started yet, never
    // prepares the filter; its graph must still show the filter the type menu names.
    SiltvaneProcessor unprepared, prepared;
    prepared.prepareToPlay (44100.0, 512);
    FilterGraph graph (&unprepared), reference (&prepared);
    for (auto* filter : { &unprepared, &prepared })
    {
        filter->setFilterType (FilterMode::bandPass);
        filter->getParam (2)->setPlainValue (1000.0f);
    }
    for (auto* g : { &graph, &reference })
        g->setSize (400, 200);

    auto expectBandPassAround = [&] (float centre)
    {
        testsupport::pumpMessages (50); // the knobs reach the engine through the message loop
        graph.renderGraph();
        reference.renderGraph();
        const auto& shown = graph.getShownLevels();
        ASSERT_FALSE (shown.empty());
        ASSERT_EQ (shown.size(), reference.getShownLevels().size());
        // The same curve as once audio is prepared at the rate the graph assumes.
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_NEAR (shown[i], reference.getShownLevels()[i], 0.1f) << "point " << i << " of " << shown.size();
        // A band-pass: its peak at the centre, a decade off on either side well below it (a
        // second-order band-pass alone falls 20 dB there; a low-pass would pass 100 Hz whole).
        const float peak = shownLevelAt (graph, centre);
        EXPECT_GT (peak, *std::max_element (shown.begin(), shown.end()) - 1.0f) << "at " << centre << " Hz";
        EXPECT_LT (shownLevelAt (graph, centre / 10.0f), peak - 18.0f) << "a decade below " << centre << " Hz";
        EXPECT_LT (shownLevelAt (graph, centre * 10.0f), peak - 18.0f) << "a decade above " << centre << " Hz";
    };
    expectBandPassAround (1000.0f);

    // Chosen again and the cutoff moved, still without audio: the graph follows.
    for (auto* filter : { &unprepared, &prepared })
    {
        filter->setFilterType (FilterMode::lowPass);
        filter->setFilterType (FilterMode::bandPass);
        filter->getParam (2)->setPlainValue (1500.0f);
    }
    expectBandPassAround (1500.0f);
}

namespace
{
/** The row of a column where the rendered picture is furthest from the column's own plate
    (its topmost pixel): where the curve's line crosses it. */
float drawnLineRow (const juce::Image& picture, int x)
{
    const auto plate = picture.getPixelAt (x, 0);
    const auto distance = [&] (juce::Colour c)
    {
        return std::abs (c.getFloatRed() - plate.getFloatRed()) + std::abs (c.getFloatGreen() - plate.getFloatGreen())
               + std::abs (c.getFloatBlue() - plate.getFloatBlue());
    };
    int best = 0;
    for (int y = 1; y < picture.getHeight(); ++y)
        if (distance (picture.getPixelAt (x, y)) > distance (picture.getPixelAt (x, best)))
            best = y;
    return (float) best + 0.5f;
}

/** The centre of what the handles left on a transparent picture. */
juce::Point<float> handleCentre (const juce::Image& handles)
{
    double sx = 0.0, sy = 0.0, weight = 0.0;
    for (int y = 0; y < handles.getHeight(); ++y)
        for (int x = 0; x < handles.getWidth(); ++x)
            if (const float a = handles.getPixelAt (x, y).getFloatAlpha(); a > 0.0f)
            {
                sx += (x + 0.5) * a;
                sy += (y + 0.5) * a;
                weight += a;
            }
    return weight > 0.0 ? juce::Point<float> ((float) (sx / weight), (float) (sy / weight)) : juce::Point<float> (-1.0f, -1.0f);
}
} // namespace

TEST (FilterGraph, TheBoostHandleSitsAtTheLevelTheCurveIsDrawnAt)
{
    // In the peak and shelf modes the second knob is the boost: its handle lies on the drawn
    // peak, or level with the drawn shelf, at any boost and whatever range the graph shows.
    uitest::ScopedDefaultStyle style;
    SiltvaneProcessor filter;
    FilterGraph graph (&filter);
    constexpr int w = 400, h = 200;
    graph.setSize (w, h);

    struct Case
    {
        int mode;
        float boost;
    };
    for (const auto c : { Case { FilterMode::peak, 0.0f }, Case { FilterMode::peak, 12.0f }, Case { FilterMode::peak, -9.0f },
                          Case { FilterMode::peak, 21.0f }, Case { FilterMode::lowShelf, 9.0f }, Case { FilterMode::highShelf, -15.0f } })
    {
        SCOPED_TRACE (juce::String ("mode ") + juce::String (c.mode) + ", boost " + juce::String (c.boost) + " dB");
        filter.setFilterType (c.mode);
        ASSERT_EQ (filter.getParam (3)->getName(), "Boost");
        filter.getParam (2)->setPlainValue (1000.0f);
        filter.getParam (3)->setPlainValue (c.boost);
        testsupport::pumpMessages (50); // the knobs reach the engine through the message loop
        for (int frame = 0; frame < 400 && graph.hasVisibleChange(); ++frame)
        {
            graph.areaToRepaint();
            graph.renderGraph();
        }
        const auto& picture = graph.getBackBuffer(); // both buffers hold the settled frame

        juce::Image handles (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (handles);
            graph.drawParameterPoints (g, w, h);
        }
        const auto handle = handleCentre (handles);
        ASSERT_GT (handle.x, 0.0f) << "no handle drawn";
        // The peak's top lies in the handle's column; a shelf's level is reached far from the
        // cutoff, on its own side.
        const int column = c.mode == FilterMode::lowShelf ? 8 : c.mode == FilterMode::highShelf ? w - 8 : (int) handle.x;
        EXPECT_NEAR (handle.y, drawnLineRow (picture, column), 1.5f) << "the handle at " << handle.toString();
    }
}
