#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

/** True when every sample compares equal to 0 (-0 too; a NaN does not). Tested on the bits
    without the sign, which are 0 exactly for the zeros, OR-ed a chunk at a time with no exit
    inside one, so that the compiler vectorises the scan. */
inline bool isAllZero (const float* samples, int numSamples) noexcept
{
    constexpr int chunk = 64;
    for (int from = 0; from < numSamples; from += chunk)
    {
        const int end = juce::jmin (numSamples, from + chunk);
        std::uint32_t bits = 0;
        for (int i = from; i < end; ++i)
        {
            std::uint32_t sampleBits;
            std::memcpy (&sampleBits, samples + i, sizeof (sampleBits));
            bits |= sampleBits & 0x7fffffffu;
        }
        if (bits != 0)
            return false;
    }
    return true;
}
