#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/RepaintPacer.h"
#include "ui/RepaintWatch.h"

/** The base of animated views (graphs, meters, modulation views): it repaints itself from the
    display's vertical blank, at most `fps` times a second, while it and its parents are
    enabled. A subclass that wants faded edges installs `edgeFade` as its component effect.
    After a paint that reached beyond the areas it asked for (the window system exposed part
    of it), the next due blank repaints the whole view, changed or not. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** The pacing rule, run at every vertical blank; true when it repainted. */
    bool handleVerticalBlank();

    /** Whether the view may look different from its last paint. A view that can tell (its
        inputs unchanged since it painted) returns false to skip the repaint. */
    virtual bool hasVisibleChange() { return true; }
    /** The part of the view that changed since its last paint (all of it unless a view can
        tell): what a due vertical blank repaints. Only the view's own paced paints are taken
        into account here: any other paint of a part of it is followed by a whole repaint. */
    virtual juce::Rectangle<int> areaToRepaint() { return getLocalBounds(); }
    /** The same as separate areas, for a view whose changes lie apart (each is repainted
        alone, so what lies between is not): areaToRepaint() by default. */
    virtual juce::RectangleList<int> areasToRepaint() { return areaToRepaint(); }

    /** Replaces the clock the pacing reads (tests). */
    void setPacingClock (RepaintPacer::Clock clock) { pacer.setClock (std::move (clock)); }

    EdgeFadeFilter edgeFade { 0.03f };
    float& fps;


private:
    RepaintPacer pacer;
    RepaintWatch& watch;
    juce::VBlankAttachment vBlank;
};

/** The same pacing for a widget that cannot derive from SyncRepaintComponent (a slider):
    an extra base that repaints the target from the vertical blank. It also stays quiet while
    the staff switch "No Graph Painting" is on. */
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component* target);
    ~SyncRepaintProxy();

    /** The pacing rule, run at every vertical blank; true when it repainted the target. */
    bool handleVerticalBlank();

    void setPacingClock (RepaintPacer::Clock clock) { pacer.setClock (std::move (clock)); }

private:
    juce::Component* target;
    RepaintPacer pacer;
    std::shared_ptr<MySharedData> shared;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE (SyncRepaintProxy)
};
