#pragma once

#include "engines/dsp/SoftClip.h"

/**
    Up to eight state-variable sections in series (12 dB each, a partial last section),
    each with a saturating input and a damping path through tanh, solved implicitly per
    sample. The resonance raises every section's Q so that the whole cascade peaks by
    0..24 dB; the drive pushes each section's input into its clipper.

    Each section's implicit equation starts from its linear solution, so quiet signals
    converge at once and loud ones take a few Newton steps; sections beyond the slope
    do not run (a section that comes back starts from rest).
*/
class OberheimFilter : public FilterTopology
{
public:
    OberheimFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override { return OberheimFilter::filter (x); }
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    float getDamping (int stage) const noexcept   { return (float) o[stage]; }
    float getStageWeight (int stage) const noexcept { return (float) e[stage]; }

    /** One sample, without the virtual call (the block loops use it). */
    float filter (float x) noexcept;

private:
    double solveSection (int i, double h, double m, double linear) const noexcept;

    double sampleRate = 44100.0;
    double b[maxStages] {}, l[maxStages] {};
    float cutoff = 1000.0f, resonance = 0.707f, driveGain = 1.0f, stages = 1.0f, boostDb = 0.0f;
    double g = 0.0;
    double o[maxStages] { 0.707 };
    double e[maxStages] {};
    int runningStages = 0;
    double inverseDrive = 1.0;
    double linearScale[maxStages] {};   // 1 / (o g + 1 + g^2): a section's clipper-free solution
    double outLP[maxStages] {}, outBP[maxStages] {}, outHP[maxStages] {};   // mode mix with the section's gain
    float layoutKey[4] {};   // the knobs the damping and weights were computed for
    bool layoutValid = false;
};
