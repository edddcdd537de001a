#pragma once

#include "engines/dsp/SoftClip.h"

/**
    Zero-delay-feedback Sallen-Key stage ("Harsh"): a waveshaped input, a feedback gain
    k = 3 - 1 / resonance that the drive raises further with the input's envelope, and
    a soft-clipped feedback path. Its fourth knob is the input waveshaper's saturation.

    In the shelf modes the second knob is the shelf's boost or cut and the third (Shape)
    raises the Q of the transition.
*/
class SallenKeyFilter : public FilterTopology
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    /** Every state below -300 dB (the level at which blocks flush them to 0). */
    bool isAtRest() const noexcept override;
    float processSample (float x) override;
    void setParameters (float cutoffHz, float resonance, float drive, float saturation) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int mode) override;

    double getFeedback() const noexcept { return k; }
    float getDriveGain() const noexcept { return driveGain; }
    float getSaturationGain() const noexcept { return saturationGain; }

private:
    /** The loop's feedback at its most: just below 3, where its damping would vanish. */
    static constexpr double maxFeedback = 2.98;

    bool inShelfMode() const noexcept { return FilterMode::usesShelfSet (mode); }

    struct Loop
    {
        double g, feedback, leak;
    };
    /** The states' leak, which tames the highest resonances. */
    double leak() const noexcept;
    /** One step of the loop on the shaped input f: writes the next states (next may be
        state) and returns the mode's mix. */
    double step (double f, Loop loop, const double* state, double* next) const noexcept;

    double sampleRate = 44100.0;
    double s[2] {};   // integrator states
    double k = 0.0;
    float cutoff = 1000.0f, resonance = 0.707f, driveGain = 1.0f, saturationGain = 1.0f;
    double shelfGain = 1.0;
    double envelope = 0.0;
    double weights[ModeMix::count] {};
    int mode = FilterMode::lowPass;
    double g = 0.0;
};
