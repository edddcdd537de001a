#pragma once

#include "engines/dsp/MorphMix.h"

/**
    The morphing cascade whose morph follows the cutoff ("Metamorph"): where the cutoff
    sits on the mel axis sets the morph position (morph 0 up to a quarter of the axis,
    1 from three quarters on), so sweeping the cutoff also sweeps the response type. The
    third knob drives a soft clipper in front of the stages; states in double precision.
    The band-pass is not normalised.
*/
class MetamorphFilter : public FilterTopology
{
public:
    MetamorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;
    bool isMorphing() const override { return true; }

    float getMorphPosition() const noexcept { return morphPosition; }
    float getPreGain() const noexcept { return preGain; }
    float getMakeUpGain() const noexcept { return makeUp; }
    float getDriveAmount() const noexcept { return driveAmount; }
    int getActiveStages() const noexcept { return cascade.activeStages; }

private:
    UpdateCounter updates;
    StageCascade cascade;
    double sampleRate = 44100.0;
    double s1[maxStages] {}, s2[maxStages] {};
    float K[maxStages] {}, a[maxStages] { 1.0f };
    float cutoff = 1000.0f, resonanceValue = 0.707f, boostDb = 0.0f, stageCount = 1.0f, morphPosition = 0.0f;
    float driveAmount = 0.0f, preGain = 1.0f, makeUp = 1.0f;
};
