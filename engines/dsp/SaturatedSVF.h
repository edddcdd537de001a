#pragma once

#include "engines/dsp/InterleavedTopology.h"

/**
    "Analog": the state-variable cascade with a tanh saturation in every stage's
    high-pass path, solved inside the zero-delay feedback loop by Newton's method, soft-
    clipped integrators and a fixed random cutoff tolerance of up to 1.5 % per stage
    (drawn per instance, so the left and right channels differ like two real circuits).

    "Drive" 0..100 % sets the drive gain 1..11: small signals pass unchanged, loud ones
    saturate earlier as it rises. Each stage's output has rails: untouched up to +9 dBFS,
    it bends towards +12 dBFS and never passes it, so neither does the cascade alone.
    Cutoff follows every setParameters call, the slope and boost every 64th or after
    requestUpdate.
*/
class SaturatedSVF : public InterleavedTopology<SaturatedSVF>
{
public:
    /** Draws its tolerances from a fresh random seed: every instance differs. */
    SaturatedSVF();
    /** Draws its tolerances from the given seed: instances built from one seed sound alike. */
    explicit SaturatedSVF (juce::int64 toleranceSeed);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void applyParameters() override;
    void requestUpdate() override { updates.request(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    /** The stage's fixed cutoff factor, 0.985 .. 1.015. */
    float getTolerance (int stage) const noexcept { return tolerance[stage]; }
    double getDriveGain() const noexcept { return driveGain; }

    /** tanh within 1e-4 (a 7/6 Pade form held at +-1 beyond 4.97). */
    static double fastTanh (double x) noexcept;

private:
    friend class InterleavedTopology<SaturatedSVF>;
    float filter (float x) noexcept;
    void flushStates() noexcept;
    float resonanceFactor() noexcept;
    /** Solves bp = s1 + g tanh ((a - K bp) dg) / dg for the stage's band-pass. */
    double solveBandPass (int stage, double a, double s1, double g, double K) noexcept;

    /** Solves v + c tanh (v) = e0 where plain Newton did not settle: Newton kept within the
        root's bracket, halving it whenever a step would leave it. */
    double solveWithinBracket (double e0, double c, double tolerance) noexcept;
    /** Enough to settle any start within the bracket. */
    static constexpr int maxBracketSteps = 16;

    double sampleRate = 44100.0;
    double s1[maxStages] {};
    double s2[maxStages] {};
    double guess[maxStages] { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 };   // 1 / (1 + c tanh (v) / v) at the last sample
    StageCascade cascade;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    double driveGain = 1.0;
    double tanhGain = 1.0;          // the drive over the saturation headroom
    double inverseTanhGain = 1.0;
    float tolerance[maxStages];
    UpdateCounter updates;

    double K[maxStages] {};
    double cLP[maxStages] {}, cBP[maxStages] {}, cHP[maxStages] {};

    float factorResonance = -1.0e30f;   // the resonance the cached factor was read for
    float cachedFactor = 1.0f;
    int factorRow = -1;
};
