/*
 * Spaces out repaints by a replaceable clock: an empty one becomes the default counter, and a
 * refused call leaves the remembered time alone, so early calls delay nothing.
 */
#include "RepaintPacer.h"

#include <juce_core/juce_core.h>

RepaintPacer::RepaintPacer (Clock clockToUse)
{
    setClock (std::move (clockToUse));
}

void RepaintPacer::setClock (Clock clockToUse)
{
    clock = clockToUse ? std::move (clockToUse) : Clock (&RepaintPacer::secondsNow);
}

double RepaintPacer::secondsNow()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

bool RepaintPacer::isDue()
{
    const double now = clock();
    if (fps <= 0.0f || now - lastRepaint < 1.0 / (double) fps)
        return false;
    lastRepaint = now;
    return true;
}
