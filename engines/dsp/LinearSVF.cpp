#include "engines/dsp/LinearSVF.h"

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Unlike the plain cascade it is ready to filter straight after preparation.
    CleanSVF::prepare (spec);
    applyParameters();
    updateCoefficients();
}

void LinearSVF::setFilterMode (int mode)
{
    CleanSVF::setFilterMode (mode);
    applyParameters();
}

float LinearSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return magnitudeFor (hz, rate, true);
}
