// The graph base: mouse to parameters, off-screen frames.
#include "ui/XY_Graph.h"
#include "framework/MidiParam.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Renders frame n as a solid grey of level n, so the shown frame can be read back. */
struct CountingGraph : XY_Graph
{
    CountingGraph() : XY_Graph (nullptr, -1, -1) {}
    void renderGraph() override
    {
        ++frames;
        // Level n/255 comes back from the 8-bit red channel as exactly n, so a shown frame can be
        // told from its neighbours as long as no more than 255 are rendered.
        getBackBuffer().clear (getBackBuffer().getBounds(), juce::Colour::greyLevel ((float) frames / 255.0f));
    }
    bool needsRender() override { return rendering; }
    int shownFrame() const { return getShownBuffer().getPixelAt (5, 5).getRed(); }
    int frames = 0;
    bool rendering = true;
};
} // namespace

TEST (XY_Graph, WhenRenderingStopsTheNewestFrameIsShown)
{
    CountingGraph graph;
    graph.setSize (100, 60);
    graph.drawParameterPointsFlag = false;
    juce::Image target (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (target);

    for (int stopAfter : { 3, 4 }) // both buffer phases
    {
        graph.rendering = true;
        // The graph is kept for both rounds, so its count runs on, from 3 after the first to 7
        // after the second, and the checks have to be relative.
        const int before = graph.frames;
        for (int i = 0; i < stopAfter; ++i)
            graph.getCanvas().paintFrame (g);
        EXPECT_EQ (graph.frames, before + stopAfter);
        graph.rendering = false;
        // The first paint after the stop must bring the last rendered frame to the front. The
        // second must keep it there and not swap an older buffer back in.
        graph.getCanvas().paintFrame (g);
        EXPECT_EQ (graph.shownFrame(), graph.frames) << stopAfter;
        graph.getCanvas().paintFrame (g);
        EXPECT_EQ (graph.shownFrame(), graph.frames) << stopAfter;
        EXPECT_EQ (graph.frames, before + stopAfter); // nothing rendered while stopped
    }
}

TEST (XY_Graph, BuffersFollowTheSizeUpToTheirLimit)
{
    CountingGraph graph;
    graph.setSize (2000, 1000);
    // Each side is limited by itself: 2000 becomes 1280 and 1000 becomes 720, so the shape of the
    // component is not kept.
    EXPECT_EQ (graph.getShownBuffer().getWidth(), 1280);
    EXPECT_EQ (graph.getShownBuffer().getHeight(), 720);
    graph.setSize (30, 100); // too narrow: the buffers stay
    EXPECT_EQ (graph.getShownBuffer().getWidth(), 1280);
}

TEST (XY_Graph, PixelsMapToValuesAndBack)
{
    CountingGraph graph;
    graph.setSize (200, 100);
    // At 200 x 100, x is px / 200 and y is 1 - py / 100, so (50, 75) gives 0.25 for both. The
    // point (300, -50) lies outside and is clamped to 1.
    const std::tuple<float, float, float, float> cases[] = {
        { 0.0f, 100.0f, 0.0f, 0.0f }, { 200.0f, 0.0f, 1.0f, 1.0f }, { 300.0f, -50.0f, 1.0f, 1.0f }, { 50.0f, 75.0f, 0.25f, 0.25f } };
    for (auto [px, py, x, y] : cases)
    {
        EXPECT_FLOAT_EQ (graph.xFromPixel (px), x);
        EXPECT_FLOAT_EQ (graph.yFromPixel (py), y);
    }
    EXPECT_FLOAT_EQ (graph.xToPixel (0.5f), 100.0f);
    EXPECT_FLOAT_EQ (graph.yToPixel (0.25f), 75.0f);
    EXPECT_EQ (graph.getXParam(), nullptr);
    graph.mouseDown (uitest::mouseAt (graph, { 10.0f, 10.0f })); // unbound: changes nothing
    graph.mouseUp (uitest::mouseAt (graph, { 10.0f, 10.0f }));
}
