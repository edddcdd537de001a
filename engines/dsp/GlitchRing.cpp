/*
 * Stores incoming audio in a circular buffer and reads it back at fractional positions. Writes,
 * reads and the fading read all fold their positions through the wrap overloads, so callers may
 * pass places before the start or past the end. A crossfade is set up once by startCrossfade, then
 * advanced one sample per addCrossfadeSample call until its count runs out.
 */
#include "GlitchRing.h"

#include <cmath>

void GlitchRing::allocate (int numChannels, int capacity)
{
    buffer.setSize (juce::jmax (1, numChannels), juce::jmax (2, capacity), false, true, false);
    levels.allocate (getCapacity());
    clear();
}

void GlitchRing::clear() noexcept
{
    buffer.clear();
    levels.clear();
    writeIndex = 0;
    fadeRemaining = 0;
}

void GlitchRing::write (const juce::AudioBuffer<float>& block, int startSample, int n) noexcept
{
    const int size = getCapacity();
    // With a capacity of 8 and n = 10, the oldest 2 samples are skipped: 8 are copied from source
    // offset 2, starting 2 places past the write index, so each lands where a sample-by-sample
    // write would have put it.
    const int kept = juce::jmin (n, size);
    const int source = startSample + n - kept;
    const int start = wrap ((juce::int64) getWriteIndex() + (n - kept));
    const int firstPart = juce::jmin (kept, size - start);
    const int sourceChannels = block.getNumChannels();

    if (sourceChannels > 0)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const int from = juce::jmin (c, sourceChannels - 1);
            buffer.copyFrom (c, start, block, from, source, firstPart);
            if (kept > firstPart)
                buffer.copyFrom (c, 0, block, from, source + firstPart, kept - firstPart);
        }
        levels.publish (buffer.getReadPointer (0), start, kept);
    }
    writeIndex.store (wrap ((juce::int64) getWriteIndex() + n), std::memory_order_relaxed);
}

int GlitchRing::wrap (juce::int64 index) const noexcept
{
    const juce::int64 size = getCapacity();
    // The remainder keeps the sign of index, so size is added before the second modulo: -3 in a
    // ring of 8 gives 5.
    return (int) (((index % size) + size) % size);
}

float GlitchRing::wrap (float position) const noexcept
{
    const auto folded = (float) wrap ((double) position);
    return folded < (float) getCapacity() ? folded : 0.0f; // rounding to float can reach the size
}

double GlitchRing::wrap (double position) const noexcept
{
    const double size = (double) getCapacity();
    if (! std::isfinite (position))
        return 0.0;
    if (position >= size || position < 0.0)
    {
        position = std::fmod (position, size);
        if (position < 0.0)
            position += size;
    }
    // Adding size to a tiny negative remainder can round to size itself, one past the last index.
    return position < size ? position : 0.0;
}

float GlitchRing::read (int channel, float position) const noexcept
{
    return read (channel, (double) position);
}

float GlitchRing::read (int channel, double position) const noexcept
{
    const double p = wrap (position);
    const int index = (int) p;
    const float fraction = (float) (p - (double) index);
    const int next = index + 1 < getCapacity() ? index + 1 : 0;
    const float* samples = buffer.getReadPointer (juce::jmin (channel, buffer.getNumChannels() - 1));
    return samples[index] + fraction * (samples[next] - samples[index]);
}

void GlitchRing::startCrossfade (float position, float speed, float gain, int fadeSamples) noexcept
{
    // Written as a negation so that a NaN gain also ends here, which cancels any fade still
    // running.
    if (fadeSamples <= 0 || ! (gain > 0.0f))
    {
        fadeRemaining = 0;
        return;
    }
    fadePosition = wrap (position);
    fadeSpeed = std::isfinite (speed) ? speed : 1.0f;
    fadeGain = gain;
    fadeStep = gain / (float) fadeSamples;
    fadeRemaining = fadeSamples;
}

void GlitchRing::addCrossfadeSample (float& left, float& right) noexcept
{
    if (fadeRemaining <= 0)
        return;
    // Moves before reading, so the sample at the handed-over position is not played again. A gain
    // of 1 over 4 samples plays at 1, 0.75, 0.5 and 0.25.
    fadePosition = wrap (fadePosition + fadeSpeed);
    left += read (0, fadePosition) * fadeGain;
    right += read (1, fadePosition) * fadeGain;
    fadeGain = juce::jmax (0.0f, fadeGain - fadeStep);
    --fadeRemaining;
}
