#pragma once

#include "engines/dsp/InterleavedTopology.h"
#include "engines/dsp/TopologyShaping.h"

/**
    Up to eight identical second-order sections in series, designed with JUCE's IIR
    formulas (12 dB of slope per section, a partial last section between whole counts),
    in double precision.

    Normal modes: "Freq", "Q", output "Gain" in dB (in low- and high-pass the gain and the
    resonance peaks together are held to +24 dB). Shelf and peak modes: "Freq", "Boost"
    in dB for the whole chain, "Q". The coefficients live in a plain array that is
    rewritten in place, so nothing is allocated after construction.
*/
class BiquadFilter : public InterleavedTopology<BiquadFilter>
{
public:
    BiquadFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

private:
    friend class InterleavedTopology<BiquadFilter>;
    float filter (float x) noexcept;
    void flushStates() noexcept;
    /** b0, b1, b2, a1, a2 of one section (a0 normalised to 1), output gain included. */
    using Coefficients = double[5];

    /** The mode the design follows (modes without a design of their own take the low-pass). */
    int designMode() const noexcept;
    void design (double rate, Coefficients& out) const;

    double sampleRate = 44100.0;
    Coefficients coefficients { 1.0, 0.0, 0.0, 0.0, 0.0 };
    double z1[maxStages] {};
    double z2[maxStages] {};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainDb = 0.0f;       // output gain (normal modes) or boost (shelf and peak)
    float stageCount = 1.0f;
    int fullSections = 1;
    float partialWeight = 0.0f;
    bool dirty = true;
};
