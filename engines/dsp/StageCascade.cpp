#include "engines/dsp/StageCascade.h"

#include <array>
#include <complex>

void buildRootTable (float* destination)
{
    for (int r = 1; r <= 8; ++r)
        for (int j = 0; j < 256; ++j)
            *destination++ = std::pow ((float) j / 255.0f * 19.9f + 0.1f, 1.0f / (float) r);
}

const float* getRootTable()
{
    static const std::array<float, 2048> table = []
    {
        std::array<float, 2048> t {};
        buildRootTable (t.data());
        return t;
    }();

    return table.data();
}

void fillButterworthQTable (ButterworthQTable& table) noexcept
{
    for (int n = 1; n <= FilterTopology::maxStages; ++n)
        for (int k = 0; k < FilterTopology::maxStages; ++k)
            table[n - 1][k] = k < n ? (float) (1.0 / (2.0 * std::cos ((2 * k + 1) * juce::MathConstants<double>::pi / (4.0 * n))))
                                    : 0.0f;
}

//==============================================================================
void StageCascade::deriveFromKnobs (int mode, float resonance, float slopeDb) noexcept
{
    // Slopes outside the knob's 12..96 dB (modulation, old states) would ask for more
    // than eight stages or, in the shelf modes, for a fraction of one with a huge gain.
    const float f = clampSafe (slopeDb, 12.0f, 96.0f) / 12.0f;

    if (FilterMode::usesShelfSet (mode))
    {
        gainDb = resonance;

        if (mode == FilterMode::peak)
        {
            peakQ = (f - 1.0f) / 7.0f * 9.293f + 0.707f;
            stageCount = 1.0f;
        }
        else
        {
            stageCount = (1.0f - f / 8.0f) * 7.0f + 1.0f;
        }
    }
    else
    {
        gainDb = 0.0f;
        stageCount = f;
    }
}

void StageCascade::apply (float (&stageGain)[maxStages]) noexcept
{
    // Out-of-range slopes must never index past the table's eight rows.
    const float s = clampSafe (stageCount, 0.001f, (float) maxStages);
    const int n = (int) s;
    const float frac = s - (float) n;
    const int nNext = juce::jmin (n + 1, maxStages);
    inverseStageCount = 1.0f / s;

    activeStages = frac > 0.001f ? nNext : juce::jmax (n, 1);

    const float gainDbSafe = clampSafe (gainDb, -96.0f, 96.0f);
    const float a = std::exp2 (gainDbSafe * 0.05f * inverseStageCount * 3.321928f);

    const auto q = [this] (int rows, int k)
    {
        const int row = juce::jmax (rows, 1);
        return qTable[row - 1][juce::jmin (k, row - 1)];
    };

    for (int k = 0; k < maxStages; ++k)
    {
        weight[k] = juce::jlimit (0.0f, 1.0f, s - (float) k);
        stageGain[k] = a;
        stageQ[k] = k < n ? (1.0f - frac) * q (n, k) + frac * q (nNext, k)
                          : q (nNext, k);
    }
}

float StageCascade::peakModeQ() const noexcept
{
    // Asked on every coefficient update, but peakQ and gainDb change only with the layout.
    if (! peakCache.valid || peakQ != peakCache.peakQ || gainDb != peakCache.gainDb)
        peakCache = { true, peakQ, gainDb, peakQ * std::pow (10.0f, clampSafe (gainDb, -96.0f, 96.0f) / 40.0f) };

    return peakCache.q;
}

//==============================================================================
bool multiplyStageMagnitude (double& product, const StageTerms& t) noexcept
{
    using Complex = std::complex<double>;
    const double o2 = t.omega * t.omega;
    const Complex d (1.0 - o2, 2.0 * t.damping * t.omega);

    if (std::abs (d) < 1.0e-10)
        return false;

    // The stage as processed: dry*x + lp*LP + bpNorm*2R*BP + hp*HP over D, blended with its
    // input by the stage weight.
    const Complex n = t.dry * d + Complex (t.lp - t.hp * o2, t.bpNorm * 2.0 * t.damping * t.omega);
    product *= std::abs ((1.0 - t.weight) * d + t.weight * n) / std::abs (d);
    return true;
}
