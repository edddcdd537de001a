#include "engines/dsp/CleanSVF.h"

CleanSVF::CleanSVF()
{
    setCascadeKnobDescriptors (normalParams, shelfParams,
                               makeInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                         "Stereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels."),
                               makeInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                         "Stereo filter spread for the shelving filter."));

    // A fresh instance is already a consistent 1 kHz low-pass at 44.1 kHz, so an
    // unprepared one neither mutes nor answers a bogus response.
    fillButterworthQTable (cascade.qTable);
    CleanSVF::setFilterMode (filterMode);
    CleanSVF::applyParameters();
    CleanSVF::updateCoefficients();
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    settleCoefficients();
    sampleRate = (float) spec.sampleRate;
    inverseSampleRate = sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f;
    maxCutoff = 0.49f * sampleRate;
    CleanSVF::setFilterMode (filterMode);
    fillButterworthQTable (cascade.qTable);
    reset();
}

void CleanSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);
}

bool CleanSVF::isAtRest() const noexcept
{
    for (int k = 0; k < maxStages; ++k)
        if (flushTiny (ic1[k]) != 0.0f || flushTiny (ic2[k]) != 0.0f)
            return false;
    return true;
}

CleanSVF::Stage CleanSVF::loadStage (int k) const noexcept
{
    return { ic1[k], ic2[k], K[k], a[k], stageG[k], cLP[k], cBP[k], cHP[k], dryWeight, cascade.weight[k] };
}

void CleanSVF::storeStage (int k, const Stage& stage) noexcept
{
    ic1[k] = flushTiny (stage.s1);
    ic2[k] = flushTiny (stage.s2);
}

void CleanSVF::processSafeBlock (float* samples, int numSamples) noexcept
{
    settleCoefficients();
    for (int k = 0; k < cascade.activeStages; ++k)
    {
        auto stage = loadStage (k);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = stage.process (samples[i]);
        storeStage (k, stage);
    }
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    if (! isBlockSafe (samples, numSamples))
    {
        FilterTopology::processBlock (samples, numSamples);
        return;
    }

    processSafeBlock (samples, numSamples);

    if (! isBlockSafe (samples, numSamples))   // cannot happen with a healthy state; never let it out
    {
        reset();
        std::fill (samples, samples + numSamples, 0.0f);
    }
}

void CleanSVF::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    auto* other = dynamic_cast<CleanSVF*> (&right);

    if (other == nullptr || other->cascade.activeStages != cascade.activeStages
        || ! isBlockSafe (leftSamples, numSamples) || ! isBlockSafe (rightSamples, numSamples))
    {
        FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
        return;
    }

    settleCoefficients();
    other->settleCoefficients();

    // Two independent channels in one loop: each sample's stage is a dependency chain,
    // so interleaving them lets the processor work on both at once.
    for (int k = 0; k < cascade.activeStages; ++k)
    {
        auto l = loadStage (k);
        auto r = other->loadStage (k);
        for (int i = 0; i < numSamples; ++i)
        {
            leftSamples[i] = l.process (leftSamples[i]);
            rightSamples[i] = r.process (rightSamples[i]);
        }
        storeStage (k, l);
        other->storeStage (k, r);
    }

    for (auto [topology, samples] : { std::pair<CleanSVF*, float*> { this, leftSamples }, { other, rightSamples } })
    {
        if (! isBlockSafe (samples, numSamples))
        {
            topology->reset();
            std::fill (samples, samples + numSamples, 0.0f);
        }
    }
}

void CleanSVF::setFilterMode (int mode)
{
    settleCoefficients();
    filterMode = mode;
    ModeMix::writeFullTable (mode, modeMix);
    dryWeight = (float) modeMix[ModeMix::dry];
    scaleDirty = true;
}

void CleanSVF::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = newResonance;

    if (updates.isFullUpdateDue())
    {
        spread = clampSafe (drive * 0.01f, 0.0f, 1.0f);
        cascade.deriveFromKnobs (filterMode, newResonance, slopeDb);
        applyLayout();
    }

    // Computed when next needed: the engine may send many values between two samples
    // it filters (or none filtered at all while the input is silent).
    coefficientsPending = true;

    updates.step();
}

void CleanSVF::applyParameters()
{
    settleCoefficients();
    applyLayout();
}

void CleanSVF::applyLayout()
{
    cascade.apply (stageA);

    // Stages that drop out fade by half at each application instead of being cleared.
    for (int k = cascade.activeStages; k < maxStages; ++k)
    {
        ic1[k] *= 0.5f;
        ic2[k] *= 0.5f;
    }

    spreadFactor = std::exp2 ((2.0f * stereoSide - 1.0f) * spread * 0.5f);

    for (int k = 0; k < maxStages; ++k)
    {
        const auto boost = (double) stageA[k] - 1.0;
        cLP[k] = (float) (boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp]);
        cHP[k] = (float) (boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp]);
        bpWeight[k] = (float) (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]);
    }

    scaleDirty = true;
}

float CleanSVF::resonanceScale() noexcept
{
    if (scaleDirty || resonance != scaleResonance)
    {
        scaleResonance = resonance;
        scaleDirty = false;
        const float r = clampSafe (resonance, -100.0f, 100.0f);
        cachedScale = FilterMode::usesShelfSet (filterMode)
                        ? 1.0f
                        : std::pow (10.0f, ((2.7f * r - 3.0f) / 20.0f + 0.150515f) * cascade.inverseStageCount);
    }

    return cachedScale;
}

void CleanSVF::updateCoefficients()
{
    coefficientsPending = false;
    const float fc = clampSafe (cutoff * spreadFactor, 20.0f, maxCutoff);
    const float g = tangentApprox (fc * inverseSampleRate);
    const bool peakMode = filterMode == FilterMode::peak;
    const float scale = resonanceScale();
    const float peakQ = peakMode ? cascade.peakModeQ() : 0.0f;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const float q = peakMode ? peakQ : scale * cascade.stageQ[k];
        const float r = juce::jmax (0.5f / q, 0.01f);
        stageG[k] = g;
        stageR[k] = r;
        K[k] = 2.0f * r + g;
        cBP[k] = 2.0f * r * bpWeight[k];
        a[k] = 1.0f / (1.0f + K[k] * g);
    }
}

float CleanSVF::magnitudeFor (float hz, float rate, bool relativeToUnspreadCutoff)
{
    settleCoefficients();

    if (rate <= 0.0f)
        return 1.0f;

    const float f = clampSafe (hz, 20.0f, 0.499f * rate);
    const double t = tangentApprox (f / rate);
    const double unspreadG = tangentApprox (clampSafe (cutoff, 20.0f, 0.499f * rate) / rate);
    double product = 1.0;

    for (int k = 0; k < maxStages; ++k)
    {
        if (cascade.weight[k] < 0.001f || k >= cascade.activeStages)
            continue;

        const StageTerms stage { t / (relativeToUnspreadCutoff ? unspreadG : (double) stageG[k]),
                                 stageR[k], cascade.weight[k], dryWeight,
                                 cLP[k], bpWeight[k], cHP[k] };

        if (! multiplyStageMagnitude (product, stage))
            break;
    }

    return (float) product;
}

float CleanSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return magnitudeFor (hz, rate, false);
}
