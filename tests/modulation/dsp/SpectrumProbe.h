#pragma once

#include <juce_dsp/juce_dsp.h>
#include <complex>
#include <vector>

namespace spectrumprobe
{
/** Bins 0 .. size/2 of the DFT of `size` real samples (size a power of two), by juce::dsp::FFT. */
inline std::vector<std::complex<float>> spectrumOf (const float* samples, int size)
{
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) size)));
    std::vector<float> work ((size_t) (2 * size), 0.0f);
    std::copy (samples, samples + size, work.begin());
    fft.performRealOnlyForwardTransform (work.data());

    std::vector<std::complex<float>> bins ((size_t) (size / 2 + 1));
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = { work[2 * k], work[2 * k + 1] };
    return bins;
}

/** Amplitude of harmonic k of a real cycle of `size` samples (bin magnitude times 2 / size). */
inline float amplitude (const std::vector<std::complex<float>>& bins, int k, int size)
{
    return std::abs (bins[(size_t) k]) * (k == 0 || k == size / 2 ? 1.0f : 2.0f) / (float) size;
}
} // namespace spectrumprobe
