#include "RepaintWatch.h"

RepaintWatch& RepaintWatch::install (juce::Component& view)
{
    auto* watch = new RepaintWatch (view);
    view.setCachedComponentImage (watch);
    return *watch;
}

void RepaintWatch::repaint (juce::Rectangle<int> area)
{
    asked.add (area);
    owner.repaint (area);
}

void RepaintWatch::repaintAll()
{
    owner.repaint(); // reaches invalidateAll()
}

bool RepaintWatch::invalidateAll()
{
    askedAll = true;
    return true;
}

bool RepaintWatch::reachesBeyondAsked (juce::Graphics& g) const
{
    // The areas asked for reach the window rounded out to whole physical pixels: a scaled
    // view's clip may stick out of them by up to a pixel of the window.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int slack = 1 + (scale > 0.0f ? (int) std::ceil (1.0f / scale) : 1);
    juce::RectangleList<int> beyond (g.getClipBounds().getIntersection (owner.getLocalBounds()));
    for (const auto& area : asked)
        beyond.subtract (area.expanded (slack));
    for (const auto& area : beyond)
        if (g.clipRegionIntersects (area))
            return true;
    return false;
}

void RepaintWatch::paint (juce::Graphics& g)
{
    if (askedAll)
        wholeViewDue = false; // this paint brings every part of the view to one state
    else if (reachesBeyondAsked (g))
        wholeViewDue = true;
    asked.clear();
    askedAll = false;
    owner.paintEntireComponent (g, false);
}
