#pragma once

#include "engines/dsp/CleanSVF.h"

/** The clean cascade with mode changes applied at once and its response drawn against
    the unspread cutoff (the default topology, "Clean" in the menu). */
class LinearSVF : public CleanSVF
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setFilterMode (int mode) override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
};
