#include "SimpleLimiter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// The peaks are tracked as amplitudes: the same decisions as in decibels, without a logarithm
// and a power per sample. Silence counts as -100 dB.
constexpr float silenceLevel = 1.0e-5f;
constexpr float silenceAmplitude = 1.0e-7f;

// The scans for a quiet stretch compare magnitudes as integers: the bits of a float without its
// sign order like its magnitude, and integer maxima and comparisons vectorise where the float
// ones (with their NaN rules) do not.
constexpr std::int32_t infinityBits = 0x7f800000;

std::int32_t bitsOf (float value) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** The magnitude's bits, NaN as 0 (it never wins a maximum: silence); infinity stays. */
std::int32_t magnitudeBits (float value) noexcept
{
    const std::int32_t bits = bitsOf (value) & 0x7fffffff;
    return bits > infinityBits ? 0 : bits;
}
} // namespace

float SimpleLimiter::thresholdLevel() const noexcept
{
    return std::pow (10.0f, threshold / 20.0f);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    timing.attack = samples;
    timing.holdLength = (int) (samples * 0.5f);
}

void SimpleLimiter::Tracker::holdPeak (float level, int holdLength) noexcept
{
    ++holdCounter;
    if (level > heldPeak || holdCounter >= holdLength)
    {
        heldPeak = level;
        holdCounter = 0;
    }
}

void SimpleLimiter::Tracker::chooseRamp (float wantedGain, const Timing& timing) noexcept
{
    const bool startAttack = wantedGain < gain && ! attacking;
    const bool startRelease = wantedGain >= gain && attacking;
    if (! (startAttack || startRelease))
        return;

    attacking = startAttack;
    // Restart the ramp from the gain in force, with the length of the new phase.
    smoother.reset ((int) (attacking ? timing.attack : timing.release));
    smoother.setCurrentAndTargetValue (gain);
}

float SimpleLimiter::Tracker::next (float level, float limit, float& wantedGain, const Timing& timing) noexcept
{
    const float held = heldPeak;
    holdPeak (level, timing.holdLength);
    if (heldPeak != held)
        wantedGain = heldPeak > limit ? limit / heldPeak : 1.0f;

    chooseRamp (wantedGain, timing);
    smoother.setTargetValue (wantedGain);
    return gain = smoother.getNextValue();
}

void SimpleLimiter::settleAtRest() noexcept
{
    tracker.chooseRamp (1.0f, timing); // ends an attack phase exactly as the first sample would
    tracker.heldPeak = silenceLevel;
    tracker.holdCounter = 0;
}

bool SimpleLimiter::passesUntouched (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Resting: unity gain, no ramp running, no held peak above the threshold. Then a block whose
    // samples all stay below the threshold asks for unity on every sample, and a held peak below
    // the threshold never decides anything later (any level above the threshold replaces it at
    // once), so the per-sample work would leave both the block and the outcome unchanged.
    if (! skipsQuietBlocks || tracker.gain != 1.0f || tracker.smoother.isSmoothing() || tracker.heldPeak > thresholdLevel())
        return false;

    // Each channel's peak must lie below the limit (NaN never wins: treated as silence, as below).
    const float limit = thresholdLevel();
    if (! (limit > 0.0f))
        return false;
    const std::int32_t limitBits = bitsOf (limit);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        std::int32_t peak = 0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, magnitudeBits (samples[i]));
        if (peak >= limitBits)
            return false;
    }

    settleAtRest();
    return true;
}

bool SimpleLimiter::isResting (float limit) const noexcept
{
    // As in passesUntouched: unity, no ramp, nothing above the threshold held (and a threshold
    // above the level silence counts as, or silence itself would be limited).
    return skipsQuietBlocks && tracker.gain == 1.0f && ! tracker.smoother.isSmoothing() && tracker.heldPeak <= limit && limit >= silenceLevel;
}

int SimpleLimiter::firstSampleAbove (const juce::AudioBuffer<float>& buffer, int from, float limit) const noexcept
{
    // The level peakLevels gives (the largest magnitude of the channels, NaN left out), compared
    // with the limit: an infinite level counts as silence. A chunk's levels are worked out and
    // tested as a whole; only a chunk with a sample above is searched for it.
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const std::int32_t limitBits = bitsOf (limit);
    constexpr int chunk = 64;
    std::int32_t levels[chunk];

    for (int start = from; start < n; start += chunk)
    {
        const int count = juce::jmin (chunk, n - start);
        std::fill_n (levels, count, 0);
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* samples = buffer.getReadPointer (channel, start);
            for (int i = 0; i < count; ++i)
                levels[i] = std::max (levels[i], magnitudeBits (samples[i]));
        }

        std::int32_t anyAbove = 0;
        for (int i = 0; i < count; ++i)
            anyAbove |= (std::int32_t) (levels[i] > limitBits) & (std::int32_t) (levels[i] < infinityBits);
        if (anyAbove != 0)
            for (int i = 0; i < count; ++i)
                if (levels[i] > limitBits && levels[i] < infinityBits)
                    return start + i;
    }
    return n;
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled || passesUntouched (buffer))
        return;

    const float limit = thresholdLevel();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    float wantedGain = tracker.heldPeak > limit ? limit / tracker.heldPeak : 1.0f;

    // In chunks: the levels of a chunk first, then the gains sample by sample (the only part
    // that depends on the sample before), then the gains onto the channels.
    constexpr int chunk = 64;
    float levels[chunk], gains[chunk];
    for (int from = 0; from < n;)
    {
        // At rest, every sample up to the next one above the threshold asks for unity and passes
        // as it is; the next loud one replaces whatever peak is held. So the stretch is skipped,
        // leaving the state as passesUntouched does.
        if (isResting (limit))
        {
            const int loud = firstSampleAbove (buffer, from, limit);
            if (loud > from)
            {
                settleAtRest();
                wantedGain = 1.0f;
                from = loud;
                continue;
            }
        }

        const int count = juce::jmin (chunk, n - from);
        peakLevels (buffer, from, count, levels);
        // On a copy: kept in registers, not reloaded after every store into gains.
        auto running = tracker;
        const auto settings = timing;
        for (int i = 0; i < count; ++i)
            gains[i] = running.next (levels[i], limit, wantedGain, settings);
        tracker = running;
        holdToCeiling (levels, gains, count, limit);
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel, from), gains, count);
        from += count;
    }
}

void SimpleLimiter::holdToCeiling (const float* levels, float* gains, int count, float limit) noexcept
{
    // The ramps follow a rising level only over the attack, and a level that keeps rising
    // restarts them, so on their own they let onsets and swells through far above the
    // threshold. Whatever the ramp's gain, no sample leaves above the threshold.
    for (int i = 0; i < count; ++i)
        gains[i] = std::min (gains[i], levels[i] > limit ? limit / levels[i] : 1.0f);
}

void SimpleLimiter::peakLevels (const juce::AudioBuffer<float>& buffer, int from, int count, float* levels) const noexcept
{
    // Anything not finite, or below the silence amplitude, counts as silence (NaN never wins
    // the maximum).
    for (int i = 0; i < count; ++i)
        levels[i] = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel, from);
        for (int i = 0; i < count; ++i)
            levels[i] = std::max (levels[i], std::abs (samples[i]));
    }
    for (int i = 0; i < count; ++i)
        levels[i] = levels[i] <= silenceAmplitude || ! (levels[i] <= std::numeric_limits<float>::max()) ? silenceLevel : levels[i];
}
