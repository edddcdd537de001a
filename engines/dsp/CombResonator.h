#pragma once

#include "engines/dsp/TunedDelay.h"

/**
    A resonator tuned by the cutoff knob: a delay of one period with feedback through a
    one-pole low-pass (the Brightness knob, 20 Hz .. 20 kHz) and a DC blocker, and a
    clipper on what enters the loop. Res sets the feedback (0 .. 0.999), Drive the input
    gain (0.1 .. 10, unity at 50 %). The output does not depend on the filter mode.
*/
class CombResonator : public FilterTopology
{
public:
    CombResonator();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float brightness) override;
    void updateCoefficients() override {}
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setTargetPitch (float hz) override;

    float getFeedback() const noexcept      { return feedback; }
    float getInputGain() const noexcept     { return inputGain; }
    float getDampingCutoff() const noexcept { return dampingCutoff; }
    const TunedDelay& getLoop() const noexcept { return loop; }

private:
    static constexpr float minimumDelay = 1.0f;
    std::complex<double> dampingResponse (double omega) const;
    void retune();

    TunedDelay loop;
    float resonance = 0.707f, inputGain = 1.0f, feedback = 0.5f;
    float dampingCutoff = 20000.0f, a = 1.0f, z = 0.0f;
};
