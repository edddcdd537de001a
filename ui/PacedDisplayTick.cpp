/*
 * Runs a widget's work on the display's vertical blank, held to the pacer's rate.
 */
#include "PacedDisplayTick.h"

PacedDisplayTick::PacedDisplayTick (juce::Component& ownerToWatch, float fps, std::function<void()> workToRun, When whenToRun)
    : owner (ownerToWatch),
      work (std::move (workToRun)),
      when (whenToRun),
      vBlank (&ownerToWatch, [this] { handleVerticalBlank(); })
{
    pacer.fps = fps;
}

bool PacedDisplayTick::handleVerticalBlank()
{
    if (when == When::whileShowing && ! owner.isShowing())
        return false;
    // In whileShowing mode, hidden blanks return before the pacer is consulted.
    if (! pacer.isDue() || work == nullptr)
        return false;
    work();
    return true;
}
