#include "SimpleLimiter.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float silenceAmplitude = 1.0e-7f;
} // namespace

void SimpleLimiter::setAttack (float samples) noexcept
{
    attack = samples;
    holdLength = (int) (samples * 0.5f);
}

float SimpleLimiter::peakLevelInDecibels (const juce::AudioBuffer<float>& buffer, int sample) const noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, std::abs (buffer.getSample (channel, sample)));

    // A non-finite sample must not poison the held peak: treat it as silence.
    if (! std::isfinite (peak) || peak <= silenceAmplitude)
        return silenceDb;

    return 20.0f * std::log10 (peak);
}

void SimpleLimiter::holdPeak (float levelDb) noexcept
{
    ++holdCounter;
    if (levelDb > heldPeak || holdCounter >= holdLength)
    {
        heldPeak = levelDb;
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
    if (! skipsQuietBlocks || gain != 1.0f || smoother.isSmoothing() || heldPeak > threshold)
        return false;

    // A hair under the threshold, so float rounding of the decibel conversion cannot matter.
    const float limit = 0.999f * std::pow (10.0f, threshold / 20.0f);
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
    heldPeak = silenceDb;
    holdCounter = 0;
    return true;
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled || passesUntouched (buffer))
        return;

    for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
    {
        holdPeak (peakLevelInDecibels (buffer, sample));

        const float wantedGain = heldPeak > threshold ? std::pow (10.0f, (threshold - heldPeak) / 20.0f) : 1.0f;
        chooseRamp (wantedGain);
        smoother.setTargetValue (wantedGain);

        gain = smoother.getNextValue();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, sample, buffer.getSample (channel, sample) * gain);
    }
}
