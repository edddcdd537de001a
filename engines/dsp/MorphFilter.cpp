/*
 * Filters audio through a chain of state-variable stages, mixing each stage's outputs with its
 * input by mode and morph position. setParameters turns the knobs into a mix, has applyParameters
 * lay out the stages when a full update is due, then writes the stage weights and last the
 * coefficients. That order matters, because updateCoefficients scales the band-pass weights that
 * writeStageWeights leaves behind. processSample and getMagnitudeForFrequency both read the
 * resulting arrays.
 */
#include "engines/dsp/MorphFilter.h"
#include "engines/dsp/FilterTopologyFactory.h"

MorphFilter::MorphFilter()
{
    useKnobsOf (Topology::morph);
    fillButterworthQTable (cascade.qTable);
    MorphFilter::setFilterMode (filterMode);
    MorphFilter::applyParameters();
    MorphFilter::updateCoefficients();
}

// Knob values keep the meaning they had under the previous mode until the next setParameters; the
// mix is taken at the held morph position.
void MorphFilter::setFilterMode (int mode)
{
    takeMode (mode);
    writeStageWeights();
    updateCoefficients();
}

void MorphFilter::setParameters (float cutoffHz, float resonance, float drive, float slopeDb)
{
    morphPosition = clampSafe (drive * 0.01f, 0.0f, 1.0f);
    cutoff = cutoffHz;

    if (FilterMode::usesShelfSet (filterMode))
    {
        resonanceValue = clampSafe (drive, 0.0f, 100.0f) * 0.1f;   // 0..10 over the knob's travel
        boostDb = resonance;
    }
    else
    {
        resonanceValue = resonance;
        boostDb = 0.0f;
    }

    // 12 dB per stage: a slope of 30 dB gives 2.5 stages.
    stageCount = clampSafe (slopeDb, 12.0f, 96.0f) / 12.0f;
    computeMorphMix (filterMode, morphPosition, modeMix);

    if (updates.isFullUpdateDue())
        applyParameters();

    // The morph is cheap to follow: the stage weights take it on every call.
    writeStageWeights();
    updateCoefficients();
    updates.step();
}

void MorphFilter::applyParameters()
{
    layOutStages();
    writeStageWeights();
}

void MorphFilter::writeStageWeights() noexcept
{
    for (int k = 0; k < maxStages; ++k)
    {
        // A stage gain of 1 cancels the shelf terms. With gain 2, a low-shelf mix of 1 and dry 1,
        // the stage gives x + lp, which doubles the lowest frequencies.
        const double boost = (double) stageA[k] - 1.0;
        cLP[k] = (float) (boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp]);
        cHP[k] = (float) (boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp]);
        bpWeight[k] = (float) (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]);
    }
}

void MorphFilter::updateCoefficients()
{
    const float g = tangentApprox (clampSafe (cutoff, 20.0f, sampling.maxCutoff) * sampling.inverseSampleRate);
    const bool shelf = FilterMode::usesShelfSet (filterMode);
    const float rv = clampSafe (resonanceValue, 0.0f, 10.0f);   // the knob's range
    // exp2 (y * 3.321928) is 10^y. At rv = 0 and inverseStageCount 1 the scale is 1.414, so a
    // stageQ of 0.5 gives a damping of 0.707.
    const float scale = std::exp2 ((rv * 0.1f * 24.0f / 20.0f + 0.150515f) * cascade.inverseStageCount * 3.321928f);

    for (int k = 0; k < maxStages; ++k)
    {
        const float r = shelf ? juce::jmax (0.707f - 0.4f * rv * 0.1f, 0.3f)
                              : juce::jmax (0.5f / (scale * juce::jmax (cascade.stageQ[k], 0.5f)), 0.05f);
        stageG[k] = g;
        stageR[k] = r;
        K[k] = 2.0f * r + g;
        // The division that solves the stage's feedback loop is done here once, so processSample
        // needs none.
        a[k] = 1.0f / (1.0f + K[k] * g);
        cBP[k] = 2.0f * r * bpWeight[k];
    }
}

float MorphFilter::processSample (float x)
{
    const float dry = (float) modeMix[ModeMix::dry];

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const float hp = (x - s2[k] - K[k] * s1[k]) * a[k];
        const float bp = hp * stageG[k] + s1[k];
        const float lp = bp * stageG[k] + s2[k];
        s1[k] = 2.0f * bp - s1[k];
        s2[k] = (2.0f * lp - s2[k]) * integratorLeak;
        const float out = cLP[k] * lp + dry * x + cBP[k] * bp + cHP[k] * hp;
        // A weight of 1 takes the stage's output, 0 passes its input on, and values between fade a
        // partial stage in.
        x += (out - x) * cascade.weight[k];
    }

    return guarded (x);
}

void MorphFilter::processBlock (float* samples, int numSamples)
{
    FilterTopology::processBlock (samples, numSamples);
    flushTiny (s1);
    flushTiny (s2);
}

float MorphFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // As played: the band-pass and peak normalised to the stage's damping.
    double product = 1.0;
    // bpWeight goes in rather than cBP, because the callee applies the factor 2R itself.
    if (! multiplyCascadeMagnitude (product, cascade.activeStages, stageG, stageR, cascade.weight,
                          modeMix[ModeMix::dry], cLP, bpWeight, cHP, hz, rate))
        return 1.0f;

    return std::isfinite (product) ? (float) product : 0.0f;
}

