/*
 * Repaints components from the display's vertical blank at a limited pace. Each blank first checks
 * that the component is enabled, then asks the pacer whether a paint is due. The component form
 * repaints everything or just its changed areas; the proxy repaints its whole target.
 */
#include "SyncRepaintComponent.h"

#include "framework/MySharedData.h"

SyncRepaintComponent::SyncRepaintComponent()
    : fps (pacer.fps),
      watch (RepaintWatch::install (*this)),
      vBlank (this, [this] { handleVerticalBlank(); })
{
}

SyncRepaintComponent::~SyncRepaintComponent()
{
    // The base class outlives the edgeFade member and holds effects by raw pointer, so the effect
    // is detached first.
    setComponentEffect (nullptr);
}

bool SyncRepaintComponent::handleVerticalBlank()
{
    if (! isEnabled()) // false as well when a parent is disabled
        return false;
    if (! pacer.isDue())
        return false;
    if (watch.isWholeViewDue())
    {
        watch.repaintAll();
        return true;
    }
    if (! hasVisibleChange())
        return false;
    for (const auto& area : areasToRepaint())
        watch.repaint (area);
    return true;
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component* targetComponent)
    : target (targetComponent),
      shared (MySharedData::getInstance()),
      vBlank (targetComponent, [this] { handleVerticalBlank(); })
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

bool SyncRepaintProxy::handleVerticalBlank()
{
    if (shared->noGraphPainting.load() || target == nullptr || ! target->isEnabled())
        return false;
    if (! pacer.isDue())
        return false;
    target->repaint();
    return true;
}
