#pragma once

#include "engines/dsp/MorphMix.h"

#include <algorithm>

/**
    What the two morphing cascades ("Morph" and "Metamorph") share: the stage layout, the
    sample rate, the knob values they keep, two integrator states per stage (of type State,
    the precision each filter keeps them in), and how they prepare, reset and take a mode.
    How a stage filters and what the knobs do stay with each filter.
*/
template <typename State, typename Rate>
class MorphingCascade : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampling.set (spec.sampleRate);
        fillButterworthQTable (cascade.qTable);
        setFilterMode (filterMode);
        reset();
    }

    void reset() override
    {
        std::fill (std::begin (s1), std::end (s1), State (0));
        std::fill (std::begin (s2), std::end (s2), State (0));
    }

    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override { return isTiny (s1) && isTiny (s2); }
    void requestUpdate() override { updates.request(); }
    bool isMorphing() const override { return true; }

    float getMorphPosition() const noexcept { return morphPosition; }
    int getActiveStages() const noexcept { return cascade.activeStages; }

protected:
    /** Takes the mode and the morph mix it has at the current morph position. */
    void takeMode (int mode) noexcept
    {
        filterMode = mode;
        computeMorphMix (mode, morphPosition, modeMix);
    }

    /** Lays the stages out for stageCount and boostDb; the states of the stages left out
        fade by half, so a stage that comes back does not start from a stale ring. */
    void layOutStages() noexcept
    {
        cascade.stageCount = stageCount;
        cascade.gainDb = boostDb;
        cascade.apply (stageA);

        for (int k = cascade.activeStages; k < maxStages; ++k)
        {
            s1[k] *= State (0.5);
            s2[k] *= State (0.5);
        }
    }

    static constexpr float integratorLeak = 0.999999f;

    UpdateCounter updates;
    StageCascade cascade;
    CascadeRate<Rate> sampling;
    State s1[maxStages] {}, s2[maxStages] {};
    float cutoff = 1000.0f, resonanceValue = 0.707f, boostDb = 0.0f, stageCount = 1.0f, morphPosition = 0.0f;
    float K[maxStages] {}, a[maxStages] { 1.0f };
};
