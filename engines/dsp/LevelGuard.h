#pragma once

#include "engines/dsp/SoftClip.h"

/*  The last line of the filter's output: resonance and boost may lift the level, but nothing
    leaves the filter above +12 dBFS. Samples up to +9 dBFS pass untouched; above that they
    bend smoothly (tanh, slope 1 at the knee) towards the ceiling, which they never reach. */
namespace levelguard
{
constexpr float knee = 2.81838293f;        // +9 dBFS
constexpr float ceiling = 3.98107171f;     // +12 dBFS

/** One sample through the guard (NaN comes out as silence). */
inline float guardSample (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= knee)
        return x;
    if (! (magnitude == magnitude))
        return 0.0f;
    const float room = ceiling - knee;
    const float bent = knee + room * (float) fastTanh ((double) ((magnitude - knee) / room));
    return std::copysign (juce::jmin (bent, ceiling), x);
}

/** Guards a block in place; a block within the knee (the usual case) is only scanned. */
inline void guardBlock (float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    if (range.getStart() >= -knee && range.getEnd() <= knee)
        return;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = guardSample (samples[i]);
}
} // namespace levelguard
