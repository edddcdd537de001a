#pragma once

#include "engines/dsp/StageCascade.h"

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
    void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) override;
    void processPairWithSends (FilterTopology& right, float* leftSamples, float* rightSamples,
                               int numSamples, const ParameterSend* sends, int numSends) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;
    /** Every stage's states below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;

protected:
    /** One trapezoidal stage: low-, band- and high-pass from two integrators, mixed by the
        mode weights and blended with the stage input by the stage weight. */
    static float runStage (float x, float& s1, float& s2, float K, float a, float g, float cLP,
                           float cBP, float cHP, float dry, float weight) noexcept
    {
        const float hp = (x - s2 - K * s1) * a;
        const float bp = hp * g + s1;
        s1 = 2.0f * bp - s1;
        const float lp = bp * g + s2;
        s2 = (2.0f * lp - s2) * 0.999999f;   // slight leak on the second integrator
        const float out = cLP * lp + dry * x + cBP * bp + cHP * hp;
        return x + (out - x) * weight;
    }

    float filter (float x) noexcept
    {
        settleCoefficients();
        for (int k = 0; k < cascade.activeStages; ++k)
            x = runStage (x, ic1[k], ic2[k], K[k], a[k], stageG[k], cLP[k], cBP[k], cHP[k], dryWeight, cascade.weight[k]);

        return x;
    }

    /** One stage's coefficients and states copied out, so a block loop keeps them in registers. */
    struct Stage
    {
        float s1, s2, K, a, g, cLP, cBP, cHP, dry, weight;

        float process (float x) noexcept { return runStage (x, s1, s2, K, a, g, cLP, cBP, cHP, dry, weight); }
    };

    Stage loadStage (int k) const noexcept;
    void storeStage (int k, const Stage& stage) noexcept;
    /** A healthy block runs stage after stage (no per-sample guard needed); a block with
        a bad sample runs sample by sample and recovers at that sample. */
    void processSafeBlock (float* samples, int numSamples) noexcept;

    float magnitudeFor (float hz, float sampleRate, bool relativeToUnspreadCutoff);

    /** Brings the coefficients up to the last setParameters call, before they are used or
        before anything else they depend on changes. */
    void settleCoefficients() noexcept
    {
        if (coefficientsPending)
            updateCoefficients();
    }

    UpdateCounter updates;
    float spreadFactor = 1.0f;
    float bpWeight[maxStages] {};
    CascadeRate<float> sampling;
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
    /** Spans of a run between sends that keep the stage layout: where each starts, and the
        coefficients that cutoff and resonance move (K, a, g and the band-pass weight of
        the left, then the right channel) for every stage on each. */
    struct SpanBatch
    {
        static constexpr int maxSpans = 32;
        int start[maxSpans + 1];
        float coefficients[maxStages][maxSpans][8];
        int count = 0;
    };

    void addSpan (CleanSVF& other, int start) noexcept;
    /** Filters samples batch.start[0] .. end of both channels stage by stage, in one loop
        over the samples that picks each span's coefficients without a branch. */
    void filterBatch (CleanSVF& other, float* leftSamples, float* rightSamples, int end) noexcept;

    float resonanceScale() noexcept;
    /** The stage layout, spread and mode weights from the cascade (part of setParameters). */
    void applyLayout();

    // The resonance scale needs a power: cache it until resonance or the layout change.
    float scaleResonance = -1.0e30f;
    float cachedScale = 1.0f;
    bool scaleDirty = true;
    bool coefficientsPending = false;
    SpanBatch batch;
};
