/*
 * Computes the output weights of the morph modes, the magnitude of a stage cascade and a
 * frequency's place on a mel axis. computeMorphMix starts from the standard table and overwrites
 * entries for the three morph modes, so other modes keep the table's row. The mel lookup
 * interpolates in a table built once, on first use.
 */
#include "engines/dsp/MorphMix.h"

#include <array>

void computeMorphMix (int mode, float morph, double (&w)[ModeMix::count]) noexcept
{
    ModeMix::writeShortTable (mode, w);

    const double m = clampSafe (morph, 0.0f, 1.0f);
    switch (mode)
    {
        case FilterMode::morphLpBpHp:
        {
            // cos (m pi/2) by its series, squared: 1 at m = 0, 0.5 at m = 0.5, about 0 at m = 1.
            const double t = (m * juce::MathConstants<double>::halfPi) * (m * juce::MathConstants<double>::halfPi);
            const double c = 1.0 - t / 2.0 + t * t / 24.0 - t * t * t / 720.0;
            const double v = c * c;
            w[ModeMix::lp] = v;
            // Peaks at 1 where v = 0.5, so the middle of the morph has lp 0.5, bp 1 and hp 0.5.
            w[ModeMix::bp] = 4.0 * v * (1.0 - v);
            w[ModeMix::hp] = 1.0 - v;
            break;
        }
        case FilterMode::morphLpNotchHp:
            // Both weights reach 1 at m = 0.5, which makes the notch; at m = 0.25 lp is 0.5 and hp
            // is still 1.
            w[ModeMix::lp] = juce::jlimit (0.0, 1.0, 2.0 * m);
            w[ModeMix::hp] = juce::jlimit (0.0, 1.0, 2.0 * (1.0 - m));
            break;
        case FilterMode::morphShelfPeakShelf:
            w[ModeMix::lp] = 0.0;
            w[ModeMix::dry] = 1.0;
            // The three shelf weights sum to 1 at each position: m = 0.25 gives low shelf 0.5,
            // peak 0.5 and high shelf 0.
            w[ModeMix::lowShelf] = m < 0.5 ? 1.0 - 2.0 * m : 0.0;
            w[ModeMix::peak] = m < 0.5 ? 2.0 * m : 2.0 - 2.0 * m;
            w[ModeMix::highShelf] = m < 0.5 ? 0.0 : 2.0 * m - 1.0;
            break;
        default:
            break;
    }
}

namespace
{
    /** Position on the mel axis: (mel - mel(20)) / (mel(20k) - mel(20)), bent so 800 Hz is at 0.5. */
    double melAxisPosition (double hz)
    {
        const auto mel = [] (double f) { return 2595.0 * std::log10 (1.0 + f / 700.0); };
        const double lo = mel (20.0), hi = mel (20000.0);
        // 800 Hz lies about 0.219 along the unbent axis, so the exponent comes to about 0.456, and
        // 0.219^0.456 is 0.5.
        const double skew = std::log (0.5) / std::log ((mel (800.0) - lo) / (hi - lo));
        return std::pow (juce::jlimit (0.0, 1.0, (mel (hz) - lo) / (hi - lo)), skew);
    }

    const std::array<float, 256>& melTable()
    {
        static const std::array<float, 256> table = []
        {
            std::array<float, 256> t {};
            for (int j = 0; j < 256; ++j)
                t[(size_t) j] = (float) melAxisPosition (20.0 + 19980.0 * j / 255.0);
            return t;
        }();
        return table;
    }
}

// On false, product may already hold some stages' factors, so the caller must discard it.
bool multiplyCascadeMagnitude (double& product, int stages, const float* g, const float* R, const float* weight,
                               double dry, const float* lp, const float* bpNorm, const float* hp, float hz, float rate)
{
    const double t = tangentApprox (clampSafe (hz, 20.0f, 0.499f * rate) / rate);
    for (int k = 0; k < stages; ++k)
    {
        if (weight[k] < 0.001f)
            continue;
        // The first term is the frequency relative to the stage's cutoff on the warped axis, 1 at
        // the cutoff itself; g must not be 0.
        const StageTerms stage { t / (double) g[k], R[k], weight[k], dry, lp[k], bpNorm[k], hp[k] };
        if (! multiplyStageMagnitude (product, stage))
            return false;
    }
    return true;
}

float melPositionOfCutoff (float hz) noexcept
{
    const auto& m = melTable();
    // Entries are about 78 Hz apart: 800 Hz gives x = 9.95, between entries 9 and 10. At 20 kHz i
    // is 255, and the jmin below keeps the neighbour inside the table.
    const float x = 255.0f * clampSafe ((hz - 20.0f) / 19980.0f, 0.0f, 1.0f);
    const int i = (int) x;
    return m[(size_t) i] + (m[(size_t) juce::jmin (i + 1, 255)] - m[(size_t) i]) * (x - (float) i);
}

