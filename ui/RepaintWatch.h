#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a view that repaints only what changed honest with the screen. Such a view remembers
    what it painted last (a level, a lit step, a frame) and asks for the areas that will look
    different; that holds only while its paints cover just those areas. The window system, a
    parent or an overlay that closes may ask for any other part of it (an expose), which is
    then painted with the view's newest state beside parts that still show older ones. The
    watch sits in the view's paint path, notices a paint that reaches beyond what the view
    asked for, and from then on says the whole view is due: its tick repaints all of it once,
    whatever it caches or paces. Message thread. */
class RepaintWatch : private juce::CachedComponentImage
{
public:
    /** Installs a watch into the view, which owns it from then on. */
    static RepaintWatch& install (juce::Component& view);

    /** The view's own paced repaint of one area. */
    void repaint (juce::Rectangle<int> area);
    /** The view's own repaint of all of it (any repaint() of the view counts as this too). */
    void repaintAll();

    /** True after a paint reached beyond what the view asked for, until the view is
        repainted in full. */
    bool isWholeViewDue() const noexcept { return wholeViewDue; }

private:
    explicit RepaintWatch (juce::Component& view) : owner (view) {}

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    bool reachesBeyondAsked (juce::Graphics&) const;

    juce::Component& owner;
    juce::RectangleList<int> asked;
    bool askedAll = false;
    bool wholeViewDue = false;
};
