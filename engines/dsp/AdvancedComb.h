#pragma once

#include "engines/dsp/TunedDelay.h"

/**
    A comb whose pitch comes from the Tuning knob (MIDI notes 24..108 over 0..10) and
    whose feedback runs through a state-variable filter at the cutoff that obeys the
    filter mode ("Metallic"). Tone sets the feedback (cubic, up to 0.99), limited so
    that the loop's gain stays below 1 whatever the filter's peak; Shape is the filter's
    Q. In the shelf modes the third knob is the shelf's boost or cut.
*/
class AdvancedComb : public FilterTopology
{
public:
    AdvancedComb();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float tone, float shape, float tuning) override;
    void updateCoefficients() override {}
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setTargetPitch (float hz) override;
    void setFilterMode (int mode) override;

    float getFeedback() const noexcept       { return feedback; }
    float getFeedbackAmount() const noexcept { return feedbackAmount; }
    float getDamping() const noexcept        { return k; }
    float getShelfGain() const noexcept      { return stageA[0]; }
    const TunedDelay& getLoop() const noexcept { return loop; }

private:
    static constexpr float minimumDelay = 3.0f;
    void retune();
    /** One step of the loop filter on the delayed sample d: writes the next states (next
        may be state) and returns the mode's mix. */
    double loopFilter (double d, const double* state, double* next) const noexcept;

    TunedDelay loop;
    float feedbackAmount = 0.5f, feedback = 0.5f;
    double s[2] {};   // the loop filter's integrator states
    float g = 0.0f, k = 0.707f;
    float filterDelay = 0.0f;
};
