#pragma once

#include "engines/dsp/InterleavedTopology.h"
#include "engines/dsp/TopologyShaping.h"

/**
    "Formant": four parallel band-passes at vowel formants, mixed with alternating signs
    and passed through a drive stage. The slope knob walks through the five vowel rows
    of the formant table (12 dB the first, 96 dB the last), the cutoff shifts every
    formant (1 kHz leaves them as tabled), the resonance sets their Q and "Drive" is a
    drive gain of 1..11 into the saturating output stage.

    In the shelf group the second knob ("Boost", dB) is the output level and the third
    ("Shape") the formants' Q; the drive stage then runs at unity gain.
*/
class FormantFilter : public InterleavedTopology<FormantFilter>
{
public:
    static constexpr int numFormants = 4;
    static constexpr int numRows = 5;
    static const float formantTable[numRows][numFormants];
    static const float gainTable[numRows][numFormants];

    FormantFilter() { updateCoefficients(); }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    float getFormantFrequency (int formant) const noexcept { return freq[formant]; }

private:
    friend class InterleavedTopology<FormantFilter>;
    float filter (float x) noexcept;
    void flushStates() noexcept;
    /** Band weights with the alternating signs and the formant gains folded in. */
    double signedGain (int f) const noexcept { return (f % 2 == 0 ? 1.0 : -1.0) * gain[f]; }

    double sampleRate = 44100.0;
    double s1[numFormants] {};
    double s2[numFormants] {};
    double g[numFormants] {};
    double k[numFormants] {};
    float freq[numFormants] { 700.0f, 1200.0f, 2600.0f, 3800.0f };
    float gain[numFormants] { 1.0f, 0.8f, 0.6f, 0.4f };
    float cutoff = 1000.0f;
    float q = 0.707f;
    float vowel = 0.0f;        // 0..4 along the table's rows
    float driveGain = 1.0f;
    float outputGain = 1.0f;
};
