#pragma once

#include "engines/dsp/InterleavedTopology.h"
#include "engines/dsp/TopologyShaping.h"

/**
    "Harmonic": a drive stage into four parallel state-variable resonators at 1, 1.25, 1.5
    and 2 times the cutoff (a major chord's partials over the root's octave).

    Normal modes: "Drive" 0..100 % is a drive gain of 1..11 into a saturating stage; the
    four outputs are averaged. Shelf group: "Boost" (dB) scales what the resonators add
    to the dry signal (low shelf, high shelf, or the four peaks), "Shape" sets their Q.
*/
class MultiPeakFilter : public InterleavedTopology<MultiPeakFilter>
{
public:
    static constexpr int numPeaks = 4;
    static constexpr float ratios[numPeaks] { 1.0f, 1.25f, 1.5f, 2.0f };

    MultiPeakFilter() { updateCoefficients(); }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

private:
    friend class InterleavedTopology<MultiPeakFilter>;
    float filter (float x) noexcept;
    void flushStates() noexcept;

    double sampleRate = 44100.0;
    double s1[numPeaks] {};
    double s2[numPeaks] {};
    double g[numPeaks] {};
    double k = 1.0 / 0.707;
    float cutoff = 1000.0f;
    float q = 0.707f;
    float driveGain = 1.0f;
    float peakGain = 1.0f;     // linear boost of the shelf group
};
