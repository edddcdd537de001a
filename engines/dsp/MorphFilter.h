#pragma once

#include "engines/dsp/MorphMix.h"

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
class MorphFilter : public FilterTopology
{
public:
    MorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;
    bool isMorphing() const override { return true; }

    float getMorphPosition() const noexcept { return morphPosition; }
    float getDamping (int stage) const noexcept { return stageR[stage]; }
    int getActiveStages() const noexcept { return cascade.activeStages; }

private:
    void writeStageWeights() noexcept;

    UpdateCounter updates;
    StageCascade cascade;
    float sampleRate = 44100.0f, inverseSampleRate = 1.0f / 44100.0f, maxCutoff = 0.49f * 44100.0f;
    float ic1[maxStages] {}, ic2[maxStages] {};
    float cutoff = 1000.0f, resonanceValue = 0.707f, stageCount = 1.0f, morphPosition = 0.0f, boostDb = 0.0f;
    float K[maxStages] {}, a[maxStages] { 1.0f };
    float cLP[maxStages] {}, cBP[maxStages] {}, cHP[maxStages] {}, bpWeight[maxStages] {};
};
