#pragma once

#include "engines/dsp/InterleavedTopology.h"

/**
    A chain of identical trapezoidal state-variable stages (12 dB of slope per stage),
    each driven by the previous stage's mode output, closed by global feedback from the
    last stage's low-pass output to the chain's input, solved without a delay.

    Normal modes: "Drive" 0..100 % sets the feedback over its whole travel (0.2 .. 0.995
    of the most the loop stays stable with; the fed-back signal is soft-limited); the resonance is the whole chain's, the
    stages' damping widened so a long chain keeps its corner near the cutoff. Shelf group:
    "Boost" in dB for the whole chain, "Shape" its Q, no feedback.
*/
class UnifiedSVF : public InterleavedTopology<UnifiedSVF>
{
public:
    UnifiedSVF() { updateCoefficients(); }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    double getFeedback() const noexcept { return feedback; }

private:
    friend class InterleavedTopology<UnifiedSVF>;
    float filter (float x) noexcept;
    void flushStates() noexcept;

    /** A stage's output for the mode from its input and its three responses. */
    struct ModeWeights
    {
        double dry = 0.0, lp = 1.0, bp = 0.0, hp = 0.0;
        double of (double u, double l, double b, double h) const noexcept { return dry * u + lp * l + bp * b + hp * h; }
    };

    double sampleRate = 44100.0;
    double s1[maxStages] {};
    double s2[maxStages] {};
    float cutoff = 1000.0f, resonance = 0.707f, boostDb = 0.0f, drivePercent = 0.0f, stageCount = 1.0f;
    bool shelfSet = false;

    // Derived
    double g = 0.1, k = 0.707, d = 1.0;   // tangent, damping (the stage runs 2k), 1 + 2kg + g^2
    int stages = 1;                       // ceil (stage count)
    int wholeStages = 1;
    double fraction = 0.0;
    double feedback = 0.0;
    double inverseD = 1.0;
    double stageGain = 1.0;               // instantaneous gain of one stage's mode output
    double lowPassGain = 0.0;             // ... and of its low-pass
    double loopGain = 0.0;                // instantaneous gain from the chain input to the fed-back low-pass
    double inverseLoop = 1.0;             // 1 / (1 + feedback * loopGain)
    ModeWeights weights;
};
