#pragma once

#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/XY_Graph.h"

#include <cmath>

/** A response-like curve (a peak at `peak` of the width, over a faint grid) with the two
    handles of its axis parameters: the XY graph as the gallery pictures it and the benchmark
    paints it. */
struct ResponseCurveGraph : XY_Graph
{
    ResponseCurveGraph() : XY_Graph (nullptr, -1, -1) {}

    void renderGraph() override
    {
        auto& image = getBackBuffer();
        image.clear (image.getBounds(), findColour (StyleSheet::shadeColourId));
        juce::Graphics g (image);
        const float w = (float) image.getWidth(), h = (float) image.getHeight();
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.1f));
        for (int i = 1; i < 6; ++i)
            g.drawHorizontalLine ((int) (h * (float) i / 6.0f), 0.0f, w);
        juce::Path curve;
        for (int x = 0; x <= (int) w; x += 2)
        {
            const float t = (float) x / w;
            const float y = h * (0.6f - 0.35f * std::exp (-std::pow ((t - peak) * 7.0f, 2.0f)) + 0.25f * t * t);
            if (x == 0)
                curve.startNewSubPath ((float) x, y);
            else
                curve.lineTo ((float) x, y);
        }
        drawCurveWithFill (g, *this, curve, h);
    }

    float peak = 0.45f;
};
