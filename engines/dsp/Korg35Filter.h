#pragma once

#include "engines/dsp/SoftClip.h"

/**
    Two-pole low-pass after the Korg 35: two one-pole stages whose band-pass difference
    is fed back positively (k from 0 to 1.98: Q = 1 / (2 - k)), with the loop's sum
    through a clipper. The loop is solved in closed form for the linear part and the
    clipper applied to that solution. The output does not depend on the filter mode.

    Drive scales the signal into the clipper and back out, so it adds saturation without
    changing the level of quiet signals. The slope knob is not used.
*/
class Korg35Filter : public FilterTopology
{
public:
    Korg35Filter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    double getFeedback() const noexcept { return K; }
    float getDriveGain() const noexcept { return driveGain; }

private:
    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double K = 0.0;
    float cutoff = 1000.0f, resonance = 0.707f, driveGain = 1.0f;
    double g = 0.0;
};
