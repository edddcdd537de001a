#pragma once

#include "engines/dsp/MorphingCascade.h"

/**
    Up to eight trapezoidal state-variable stages in series whose outputs are mixed by
    the morph mix ("Morph"): the third knob is the morph position in percent. In the
    morph modes (FilterMode::morphLpBpHp, morphLpNotchHp, morphShelfPeakShelf) it sweeps
    continuously between responses; lowPass to peak work as in the other cascades. The
    band-pass is normalised to unity at the cutoff.

    In the shelf group (lowShelf, highShelf, peak and morphShelfPeakShelf) the second knob
    is the boost, and the morph knob also tightens the shelves (damping 0.707 at 0 % down
    to about 0.31).
*/
class MorphFilter : public MorphingCascade<float, float>
{
public:
    MorphFilter();

    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    float getDamping (int stage) const noexcept { return stageR[stage]; }

private:
    void writeStageWeights() noexcept;

    float cLP[maxStages] {}, cBP[maxStages] {}, cHP[maxStages] {}, bpWeight[maxStages] {};
};
