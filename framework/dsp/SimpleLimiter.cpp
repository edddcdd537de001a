#include "SimpleLimiter.h"

#include <cmath>

namespace
{
// The peaks are tracked as amplitudes: the same decisions as in decibels, without a logarithm
// and a power per sample. Silence counts as -100 dB.
constexpr float silenceLevel = 1.0e-5f;
constexpr float silenceAmplitude = 1.0e-7f;
} // namespace

float SimpleLimiter::thresholdLevel() const noexcept
{
    return std::pow (10.0f, threshold / 20.0f);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    attack = samples;
    holdLength = (int) (samples * 0.5f);
}

float SimpleLimiter::peakLevel (const juce::AudioBuffer<float>& buffer, int sample) const noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, std::abs (buffer.getSample (channel, sample)));

    // A non-finite sample must not poison the held peak: treat it as silence.
    if (! std::isfinite (peak) || peak <= silenceAmplitude)
        return silenceLevel;

    return peak;
}

void SimpleLimiter::holdPeak (float level) noexcept
{
    ++holdCounter;
    if (level > heldPeak || holdCounter >= holdLength)
    {
        heldPeak = level;
        holdCounter = 0;
    }
}

void SimpleLimiter::chooseRamp (float wantedGain) noexcept
{
    const bool startAttack = wantedGain < gain && ! attacking;
    const bool startRelease = wantedGain >= gain && attacking;
    if (! (startAttack || startRelease))
        return;

    attacking = startAttack;
    // Restart the ramp from the gain in force, with the length of the new phase.
    smoother.reset ((int) (attacking ? attack : release));
    smoother.setCurrentAndTargetValue (gain);
}

bool SimpleLimiter::passesUntouched (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Resting: unity gain, no ramp running, no held peak above the threshold. Then a block whose
    // samples all stay below the threshold asks for unity on every sample, and a held peak below
    // the threshold never decides anything later (any level above the threshold replaces it at
    // once), so the per-sample work would leave both the block and the outcome unchanged.
    if (! skipsQuietBlocks || gain != 1.0f || smoother.isSmoothing() || heldPeak > thresholdLevel())
        return false;

    const float limit = thresholdLevel();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        float peak = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (samples[i])); // NaN never wins: treated as silence, as below
        if (! (peak < limit))
            return false;
    }

    chooseRamp (1.0f); // ends an attack phase exactly as the first sample would
    heldPeak = silenceLevel;
    holdCounter = 0;
    return true;
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled || passesUntouched (buffer))
        return;

    const float limit = thresholdLevel();
    for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
    {
        holdPeak (peakLevel (buffer, sample));

        const float wantedGain = heldPeak > limit ? limit / heldPeak : 1.0f;
        chooseRamp (wantedGain);
        smoother.setTargetValue (wantedGain);

        gain = smoother.getNextValue();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, sample, buffer.getSample (channel, sample) * gain);
    }
}
