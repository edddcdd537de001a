#pragma once

#include "engines/StageCascade.h"

/**
    Up to eight trapezoidal state-variable stages in series (12 dB per stage, a partial
    last stage between whole counts), in single precision. The third knob is the stereo
    spread in percent: the left channel's cutoff is divided and the right one's
    multiplied by 2^(spread/2).

    Cutoff and resonance follow every setParameters call; the slope, spread and boost
    (the cascade layout) only every 64th call or after requestUpdate.
*/
class CleanSVF : public FilterTopology
{
public:
    CleanSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override { return CleanSVF::filter (x); }
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

protected:
    float filter (float x) noexcept
    {
        for (int k = 0; k < cascade.activeStages; ++k)
        {
            const float hp = (x - ic2[k] - K[k] * ic1[k]) * a[k];
            const float bp = hp * stageG[k] + ic1[k];
            ic1[k] = 2.0f * bp - ic1[k];
            const float lp = bp * stageG[k] + ic2[k];
            ic2[k] = (2.0f * lp - ic2[k]) * 0.999999f;   // slight leak on the second integrator

            const float out = cLP[k] * lp + dryWeight * x + cBP[k] * bp + cHP[k] * hp;
            x += (out - x) * cascade.weight[k];
        }

        return x;
    }

    float magnitudeFor (float hz, float sampleRate, bool relativeToUnspreadCutoff) const;

    UpdateCounter updates;
    float spreadFactor = 1.0f;
    float bpWeight[maxStages] {};
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;
    float ic1[maxStages] {};
    float ic2[maxStages] {};
    StageCascade cascade;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float spread = 0.0f;

    float K[maxStages] {};
    float a[maxStages] { 1.0f };
    float cLP[maxStages] {};
    float cBP[maxStages] {};
    float cHP[maxStages] {};
    float dryWeight = 0.0f;

private:
    float resonanceScale() noexcept;

    // The resonance scale needs a power: cache it until resonance or the layout change.
    float scaleResonance = -1.0e30f;
    float cachedScale = 1.0f;
    bool scaleDirty = true;
};
