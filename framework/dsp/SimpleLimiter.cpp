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

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled)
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
