/*
 * Ties a desktop-wide mouse listener to its owner's visibility: construction and each later update
 * compare the two, and destruction drops a registration still held.
 */
#include "GlobalMouseWhileShowing.h"

GlobalMouseWhileShowing::GlobalMouseWhileShowing (juce::Component& c, juce::MouseListener& l) : owner (c), listener (l)
{
    update();
}

GlobalMouseWhileShowing::~GlobalMouseWhileShowing()
{
    if (listening)
        juce::Desktop::getInstance().removeGlobalMouseListener (&listener);
}

void GlobalMouseWhileShowing::update()
{
    const bool showing = owner.isShowing();
    // Adding and removing stay paired, since only a change gets past here.
    if (showing == listening)
        return;
    listening = showing;
    if (showing)
        juce::Desktop::getInstance().addGlobalMouseListener (&listener);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener (&listener);
}
