#pragma once

#include "engines/dsp/MorphingCascade.h"

/**
    The morphing cascade whose morph follows the cutoff ("Metamorph"): where the cutoff
    sits on the mel axis sets the morph position (morph 0 up to a quarter of the axis,
    1 from three quarters on), so sweeping the cutoff also sweeps the response type. The
    third knob drives a soft clipper in front of the stages; states in double precision.
    The band-pass is not normalised.
*/
class MetamorphFilter : public MorphingCascade<double, double>
{
public:
    MetamorphFilter();

    float processSample (float x) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    float getPreGain() const noexcept { return preGain; }
    float getMakeUpGain() const noexcept { return makeUp; }
    float getDriveAmount() const noexcept { return driveAmount; }

private:
    float driveAmount = 0.0f, preGain = 1.0f, makeUp = 1.0f;
};
