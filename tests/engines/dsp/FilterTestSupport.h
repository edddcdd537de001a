#pragma once

#include "engines/dsp/FilterTopologyFactory.h"

#include <complex>
#include <vector>

/*  Measurements for the filter tests: responses are measured on rendered signals
    (impulse responses and steady sines), never taken from the code under test. */
namespace filtertest
{
inline std::unique_ptr<FilterTopology> makeConfigured (Topology::Index index, double sampleRate, int mode,
                                                       float cutoff, float resonance, float drive,
                                                       float slope, float side = 0.0f)
{
    auto t = createTopology (index);
    t->setStereoSide (side);
    t->prepare ({ sampleRate, 512, 2 });
    t->reset();
    t->setFilterMode (mode);
    t->requestUpdate();
    t->setParameters (cutoff, resonance, drive, slope);
    return t;
}

template <typename Process>
std::vector<double> impulseResponse (Process&& process, int length, double amplitude = 1.0)
{
    std::vector<double> h ((size_t) length);
    for (int n = 0; n < length; ++n)
        h[(size_t) n] = process (n == 0 ? (float) amplitude : 0.0f) / amplitude;
    return h;
}

inline std::vector<double> impulseResponse (FilterTopology& t, int length, double amplitude = 1.0)
{
    return impulseResponse ([&t] (float x) { return (double) t.processSample (x); }, length, amplitude);
}

/** |H(f)| as the DFT of an impulse response at one frequency. */
inline double magnitudeAt (const std::vector<double>& h, double hz, double sampleRate)
{
    const double w = juce::MathConstants<double>::twoPi * hz / sampleRate;
    std::complex<double> sum;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * (double) n);
    return std::abs (sum);
}

/** Steady-state gain for a sine: the RMS of the output over the RMS of the input after
    the filter has settled (settle and measure lengths in samples). */
template <typename Process>
double sineGain (Process&& process, double hz, double sampleRate, double amplitude = 0.1,
                 int settle = 48000, int measure = 48000)
{
    double inSquares = 0.0, outSquares = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const auto x = amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * n / sampleRate);
        const auto y = (double) process ((float) x);
        if (n >= settle)
        {
            inSquares += x * x;
            outSquares += y * y;
        }
    }
    return std::sqrt (outSquares / inSquares);
}

inline double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

inline bool isSubnormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }
} // namespace filtertest
