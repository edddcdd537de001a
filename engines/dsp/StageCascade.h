#pragma once

#include "engines/dsp/FilterTopology.h"

/*  Building blocks shared by the topologies made of cascaded trapezoidal
    state-variable stages: the tangent approximation, the rational clipper, the
    Butterworth stage Q table, the stage cascade (stage count from the slope with a
    fractional last stage) and the cascade's magnitude response. */

/** tan (pi * w) for w = frequency / sample rate below 0.5, without a tangent call. */
inline float tangentApprox (float w) noexcept
{
    return juce::MathConstants<float>::pi * w * (1.0f - 0.721125f * w * w) / (1.0f - 4.0f * w * w);
}

/** Odd rational soft clipper: rises to about 0.84 near 1.5, then falls towards 0. */
inline float rationalClip (float a) noexcept
{
    const float a2 = a * a;
    return a * (a2 + 27.0f) / (a2 * a2 + 9.0f * a2 + 27.0f);
}

/** v clamped to lo..hi; a NaN comes out as lo. */
inline float clampSafe (float v, float lo, float hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

/** 8 rows x 256 columns: row r holds the (r+1)-th root of 0.1 .. 20 on a linear grid. */
void buildRootTable (float* destination2048);
/** The process-wide root table, built on first use and never freed or changed. */
const float* getRootTable();

/** Q (N, k) = 1 / (2 cos ((2k + 1) pi / 4N)): N second-order sections of a Butterworth
    low-pass of order 2N. Indexed [N - 1][k]; entries with k >= N are 0. */
using ButterworthQTable = float[FilterTopology::maxStages][FilterTopology::maxStages];
void fillButterworthQTable (ButterworthQTable& table) noexcept;

/** The cascade topologies take cutoff and resonance on every setParameters call but
    recompute the stage layout only every 64th call, or on the next after a request. */
struct UpdateCounter
{
    int counter = 0;
    int interval = 64;

    bool isFullUpdateDue() const noexcept { return counter == 0; }
    void request() noexcept               { counter = 0; }
    void step() noexcept                  { if (++counter >= interval) counter = 0; }
};

/** The sample rate a cascade runs at and what its coefficients take from it: the reciprocal
    and the highest cutoff (0.49 of the rate), worked out in the precision Rate (float or
    double) that the cascade keeps its rate in. */
template <typename Rate>
struct CascadeRate
{
    Rate sampleRate = Rate (44100);
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;

    void set (double rate) noexcept
    {
        sampleRate = (Rate) rate;
        inverseSampleRate = sampleRate > Rate (0) ? (float) (Rate (1) / sampleRate) : 0.0f;
        maxCutoff = (float) (Rate (0.49) * sampleRate);
    }
};

/** The stage layout shared by the cascade topologies. */
struct StageCascade
{
    static constexpr int maxStages = FilterTopology::maxStages;

    ButterworthQTable qTable {};
    float stageQ[maxStages] { 0.707f };
    float weight[maxStages] { 1.0f };      // partial last stage: input + w * (output - input)
    float stageCount = 1.0f;
    float inverseStageCount = 1.0f;
    int activeStages = 1;
    float gainDb = 0.0f;
    float peakQ = 0.707f;

    /** Stage count, gain and peak Q from the knobs: 12 dB of slope per stage; in the shelf
        group the second knob is the boost and the slope runs the other way. */
    void deriveFromKnobs (int mode, float resonance, float slopeDb) noexcept;

    /** Lays out the stages for the current stage count and gain; writes the per-stage gain. */
    void apply (float (&stageGain)[maxStages]) noexcept;

    /** Q of stage k before the resonance scale (or the boosted peak Q in peak mode). */
    float peakModeQ() const noexcept;

private:
    struct PeakCache { bool valid; float peakQ, gainDb, q; };
    mutable PeakCache peakCache { false, 0.0f, 0.0f, 0.0f };
};

/** One stage's contribution to a cascade response: Omega is the frequency relative to the
    stage's cutoff, dry/lp/bpNorm/hp the output weights (bpNorm multiplies 2R * bp). */
struct StageTerms
{
    double omega, damping, weight, dry, lp, bpNorm, hp;
};

/** Multiplies product by the stage's magnitude; false when its denominator vanishes. */
bool multiplyStageMagnitude (double& product, const StageTerms& stage) noexcept;

/** Filter states that have decayed below -300 dB become exactly 0: a decay that reaches
    the subnormal range can stick there (a leak of 0.999999 no longer changes a subnormal
    float) and would cost the host many times the filter's normal load. */
template <typename Sample>
inline Sample flushTiny (Sample state) noexcept
{
    return std::abs (state) < (Sample) 1.0e-15 ? (Sample) 0 : state;
}

template <typename Sample, size_t N>
inline void flushTiny (Sample (&states)[N]) noexcept
{
    for (auto& s : states)
        s = flushTiny (s);
}

/** Whether flushTiny would clear every one of the states: a topology whose states all
    pass this has rung out (see FilterTopology::isAtRest). */
template <typename Sample>
inline bool isTiny (Sample state) noexcept
{
    return flushTiny (state) == (Sample) 0;
}

template <typename Sample, size_t N>
inline bool isTiny (const Sample (&states)[N]) noexcept
{
    for (auto s : states)
        if (! isTiny (s))
            return false;
    return true;
}
