#pragma once

#include "engines/dsp/StageCascade.h"

/**
    The state-variable cascade with a biased rational clipper after every stage ("Warm"),
    states in double precision. The third knob is the drive in percent, shared out over
    the active stages; a slow DC tracker per stage removes the offset the bias leaves.
*/
class SaturatedStageSVF : public FilterTopology
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override { return SaturatedStageSVF::filter (x); }
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

private:
    float filter (float x) noexcept;

    UpdateCounter updates;
    CascadeRate<double> sampling;
    double s1[maxStages] {};
    double s2[maxStages] {};
    StageCascade cascade;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveScale = 1.0f;
    double driveGain = 1.0;
    double inverseDriveGain = 1.0;
    double bias = 0.05;
    double offset = 3.0 * rationalClip (0.05f / 3.0f);
    double dc[maxStages] {};
};
