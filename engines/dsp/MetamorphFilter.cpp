/*
 * Turns the knobs into per-stage coefficients and runs each sample through an optional clipper and
 * then a chain of state-variable stages. setParameters stores the knob values and derives the
 * morph mix, and updateCoefficients turns cutoff and resonance into the stage gains that
 * processSample reads. The meaning of the second and third knobs depends on the current mode, so
 * the mode has to be set before the parameters. The drawn response uses the same mix and stage
 * values but leaves out the clipper.
 */
#include "engines/dsp/MetamorphFilter.h"

#include "engines/dsp/SoftClip.h"

MetamorphFilter::MetamorphFilter()
{
    fillButterworthQTable (cascade.qTable);
    MetamorphFilter::setFilterMode (filterMode);
    MetamorphFilter::applyParameters();
    MetamorphFilter::updateCoefficients();
}

void MetamorphFilter::setFilterMode (int mode)
{
    takeMode (mode);
    updateCoefficients();
}

void MetamorphFilter::setParameters (float cutoffHz, float resonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonanceValue = resonance;
    // The middle half of the mel axis spans the whole morph: position 0.25 gives 0, 0.5 gives 0.5
    // and 0.75 gives 1.
    morphPosition = clampSafe (2.0f * (melPositionOfCutoff (cutoffHz) - 0.25f), 0.0f, 1.0f);
    stageCount = clampSafe (slopeDb, 12.0f, 96.0f) / 12.0f;

    if (FilterMode::usesShelfSet (filterMode))
    {
        // Zero drive makes processSample skip the clipper, so the preGain and makeUp left from an
        // earlier mode have no effect here.
        driveAmount = 0.0f;
        boostDb = resonance;
        resonanceValue = clampSafe (drive, 0.0f, 100.0f) * 0.1f;   // Shape: 0..10 over the knob's travel
    }
    else
    {
        boostDb = 0.0f;
        driveAmount = clampSafe (drive / 100.0f, 0.0f, 1.0f);
        preGain = 1.0f + 3.0f * driveAmount;
        makeUp = 1.0f / risingClip (preGain);   // a full-scale sample keeps its level
    }

    computeMorphMix (filterMode, morphPosition, modeMix);

    // The stage layout is refreshed only when a full update is due, while the coefficients follow
    // the cutoff on every call.
    if (updates.isFullUpdateDue())
        applyParameters();

    updateCoefficients();
    updates.step();
}

void MetamorphFilter::applyParameters()
{
    layOutStages();
}

void MetamorphFilter::updateCoefficients()
{
    if (sampling.sampleRate <= 0.0)
        return;

    const float g = tangentApprox (clampSafe (cutoff, 20.0f, sampling.maxCutoff) / (float) sampling.sampleRate);
    const float q = clampSafe (resonanceValue, 0.0f, 10.0f) / 10.0f;   // the knob's range
    const bool shelf = FilterMode::usesShelfSet (filterMode);
    // The exponent is shared out over the stages, so the boost multiplied over all of them does
    // not depend on their number. At q = 0 a single stage gets 1.414, at q = 1 about 22.4.
    const float scale = std::pow (10.0f, (1.2f * q + 0.150515f) * cascade.inverseStageCount);

    for (int k = 0; k < maxStages; ++k)
    {
        // A shelf's damping falls from 0.707 to 0.307 as Shape opens. In the other modes the floor
        // of 0.05 holds a stage's Q at 10 or less, and keeps the division by stageR in the
        // magnitude code away from zero.
        const float r = shelf ? juce::jmax (0.707f - 0.4f * q, 0.3f)
                              : juce::jmax (0.5f / (scale * juce::jmax (cascade.stageQ[k], 0.5f)), 0.05f);
        stageG[k] = g;
        stageR[k] = r;
        K[k] = 2.0f * r + g;
        a[k] = 1.0f / (1.0f + K[k] * g);
    }
}

float MetamorphFilter::processSample (float x)
{
    const double* w = modeMix;
    double u = x;

    // Crossfades from dry to clipped: at 50 % drive preGain is 2.5 and u ends halfway between the
    // two.
    if (driveAmount > 0.001f)
        u += ((double) risingClip ((float) (preGain * u)) * makeUp - u) * driveAmount;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const double g = stageG[k];
        // Solves the stage's feedback in closed form, so hp already accounts for this sample's own
        // bp and lp. Both states must still hold the previous sample's values here.
        const double hp = (u - s2[k] - K[k] * s1[k]) * a[k];
        const double bp = hp * g + s1[k];
        const double lp = bp * g + s2[k];
        s1[k] = 2.0 * bp - s1[k];
        s2[k] = (2.0 * lp - s2[k]) * (double) integratorLeak;

        // N is zero at unity stage gain, so the shelf and peak terms vanish and the dry weight
        // alone carries the signal.
        const double N = (double) stageA[k] - 1.0;
        const double y = (w[ModeMix::lp] + N * w[ModeMix::lowShelf]) * lp + w[ModeMix::dry] * u
                       + (w[ModeMix::bp] + N * w[ModeMix::peak]) * bp
                       + (w[ModeMix::hp] + N * w[ModeMix::highShelf]) * hp;
        // A weight below 1 mixes the stage's input back in, which is how a partly used stage fades
        // in.
        u = cascade.weight[k] * y + (1.0 - cascade.weight[k]) * u;
    }

    return guarded ((float) u);   // also catches a finite double beyond the float range
}

float MetamorphFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // As played: the band-pass and peak are not normalised, so each stage's weight is
    // divided by the 2R that the response's normalised band-pass carries.
    float lp[maxStages], bpNorm[maxStages], hp[maxStages];
    for (int k = 0; k < maxStages; ++k)
    {
        const double N = (double) stageA[k] - 1.0;
        lp[k] = (float) (modeMix[ModeMix::lp] + N * modeMix[ModeMix::lowShelf]);
        bpNorm[k] = (float) ((modeMix[ModeMix::bp] + N * modeMix[ModeMix::peak]) / (2.0 * stageR[k]));
        hp[k] = (float) (modeMix[ModeMix::hp] + N * modeMix[ModeMix::highShelf]);
    }

    double product = 1.0;
    if (! multiplyCascadeMagnitude (product, cascade.activeStages, stageG, stageR, cascade.weight,
                          modeMix[ModeMix::dry], lp, bpNorm, hp, hz, rate))
        return 1.0f;

    return std::isfinite (product) ? (float) product : 0.0f;
}
