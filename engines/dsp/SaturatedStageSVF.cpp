/*
 * Filters audio through zero-delay state-variable stages, each clipped and relieved of its DC
 * offset before it feeds the next. setParameters derives the drive on every call, lays out the
 * stages anew when the counter is due, then refreshes g and damping, which both filter and
 * getMagnitudeForFrequency read. The layout must precede the coefficients, since they use its
 * stage Qs and inverse stage count.
 */
#include "engines/dsp/SaturatedStageSVF.h"
#include "engines/dsp/FilterTopologyFactory.h"

SaturatedStageSVF::SaturatedStageSVF()
{
    useKnobsOf (Topology::saturatedStageSVF);

    // A fresh instance is already a consistent 1 kHz low-pass at 44.1 kHz, so an
    // unprepared one neither mutes nor answers a bogus response.
    fillButterworthQTable (cascade.qTable);
    SaturatedStageSVF::setFilterMode (filterMode);
    // Needs the Q table filled first: a Q of 0 would make the damping 1 / (2 q) infinite.
    SaturatedStageSVF::applyParameters();
    SaturatedStageSVF::updateCoefficients();
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    // stageG keeps its old value until the next updateCoefficients, which setParameters calls.
    sampling.set (spec.sampleRate);
    SaturatedStageSVF::setFilterMode (filterMode);
    fillButterworthQTable (cascade.qTable);
    reset();
}

void SaturatedStageSVF::reset()
{
    // Clears signal memory only; filter also calls this mid-block, so it must stay cheap and
    // allocation-free.
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
    std::fill (std::begin (dc), std::end (dc), 0.0);
}

bool SaturatedStageSVF::isAtRest() const noexcept
{
    // dc counts too: with silent input, a leftover dc still leaves the stage as -dc * w.
    return isTiny (s1) && isTiny (s2) && isTiny (dc);
}

void SaturatedStageSVF::setFilterMode (int mode)
{
    filterMode = mode;
    ModeMix::writeFullTable (mode, modeMix);
}

void SaturatedStageSVF::setParameters (float cutoffHz, float newResonance, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = newResonance;

    // At 100 % a single stage gets a gain of 11, four stages 1 + 10 / 4 = 3.5 each.
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * (double) (clampSafe (drive, 0.0f, 100.0f) / 100.0f) * driveScale);
    inverseDriveGain = 1.0 / driveGain;
    bias = driveGain * 0.5;
    // Must follow each change of bias. The float cast matches the one in filter, so a stage output
    // of 0 cancels exactly.
    offset = 3.0 * rationalClip ((float) (bias / 3.0));

    if (updates.isFullUpdateDue())
    {
        cascade.deriveFromKnobs (filterMode, newResonance, slopeDb);
        applyParameters();
    }

    updateCoefficients();

    updates.step();
}

void SaturatedStageSVF::applyParameters()
{
    cascade.apply (stageA);

    // Idle stages fade by half per layout instead of holding old energy for their return; a state
    // of 1 takes 50 layouts to count as tiny.
    for (int k = cascade.activeStages; k < maxStages; ++k)
    {
        s1[k] *= 0.5;
        s2[k] *= 0.5;
    }

    // A partial stage counts as whole: 30 dB of slope is 2.5 stages, so the scale is 1/3.
    driveScale = 1.0f / (float) juce::jmax (cascade.activeStages, 1);
}

void SaturatedStageSVF::updateCoefficients()
{
    // Stays below half the rate, where tangentApprox has its pole; a NaN cutoff becomes 20 Hz.
    const float fc = clampSafe (cutoff, 20.0f, sampling.maxCutoff);
    const float g = tangentApprox (fc * sampling.inverseSampleRate);
    const bool peakMode = filterMode == FilterMode::peak;
    const float r = clampSafe (resonance, -100.0f, 100.0f);
    // The exponent is split over the stages, so their scales multiply to the full boost: at r = 0
    // one stage gets 1.414, two get 1.189 each.
    const float scale = FilterMode::usesShelfSet (filterMode)
                          ? 1.0f
                          : std::pow (10.0f, ((2.4f * r) / 20.0f + 0.150515f) * cascade.inverseStageCount);
    const float peakQ = peakMode ? cascade.peakModeQ() : 0.0f;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const float q = peakMode ? peakQ : scale * cascade.stageQ[k];
        stageG[k] = g;
        // The floor caps Q at 50, keeping some damping in every active stage.
        stageR[k] = juce::jmax (1.0f / (2.0f * q), 0.01f);
    }
}

float SaturatedStageSVF::filter (float x) noexcept
{
    const double wDry = modeMix[ModeMix::dry];
    double u = x;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        const double g = stageG[k];
        const double twoR = 2.0 * stageR[k];
        const double boost = (double) stageA[k] - 1.0;

        // Solves hp = u - 2R bp - lp with bp and lp written in terms of hp, so no delay enters the
        // loop. With g = 1, 2R = 1 and zero states, u = 1 gives hp = bp = lp = 1/3.
        const double hp = (u - s2[k] - (twoR + g) * s1[k]) / (1.0 + (twoR + g) * g);
        const double bp = hp * g + s1[k];
        const double lp = bp * g + s2[k];
        // Trapezoidal update: needs the old state and this sample's output, so it follows all
        // three solutions.
        s1[k] = 2.0 * bp - s1[k];
        s2[k] = 2.0 * lp - s2[k];

        const double out = (boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp]) * lp
                         + wDry * u
                         + (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]) * twoR * bp
                         + (boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp]) * hp;

        // The biased clipper makes the saturation asymmetric; subtracting its value at the
        // bias keeps silence at zero. Scaled as 3 P (a / 3) it is nearly linear at full
        // scale (slope 0.99 at the bias) and saturates as the drive pushes past it; the DC
        // tracker removes the offset it leaves in the signal.
        const double sat = 3.0 * rationalClip ((float) ((out * driveGain + bias) / 3.0)) - offset;
        // One-pole average with a time constant of about 2000 samples, whatever the sample rate.
        dc[k] = 0.9995 * dc[k] + 0.0005 * sat;
        const double w = cascade.weight[k];
        // A weight of 0.5 passes half the stage's input around it.
        u = (sat - dc[k]) * w + (1.0 - w) * u;
    }

    // A NaN in the states would recirculate forever, so they are cleared at the cost of one silent
    // sample.
    if (! std::isfinite (u))
    {
        reset();
        return 0.0f;
    }

    return (float) (u * inverseDriveGain);
}

void SaturatedStageSVF::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = guarded (filter (samples[i]));
}

void SaturatedStageSVF::processBlockPair (FilterTopology& right, float* leftSamples, float* rightSamples, int numSamples)
{
    auto* other = dynamic_cast<SaturatedStageSVF*> (&right);

    if (other == nullptr)
    {
        FilterTopology::processBlockPair (right, leftSamples, rightSamples, numSamples);
        return;
    }

    // Both channels in one loop, so their independent chains overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        leftSamples[i] = guarded (filter (leftSamples[i]));
        rightSamples[i] = other->guarded (other->filter (rightSamples[i]));
    }
}

float SaturatedStageSVF::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // What a quiet signal hears: each whole stage also carries the clipper's slope at its
    // bias times the drive gain, and the output is scaled back by the drive gain once.
    const double a = bias / 3.0, a2 = a * a, den = a2 * a2 + 9.0 * a2 + 27.0;
    // Quotient rule on P (a); the 3 and 1/3 around the clipper cancel.
    const double clipperSlope = ((3.0 * a2 + 27.0) * den - a * (a2 + 27.0) * (4.0 * a2 * a + 18.0 * a)) / (den * den);
    const double stageGain = clipperSlope * driveGain;

    const float f = clampSafe (hz, 20.0f, 0.499f * rate);
    // Dividing this by stageG gives 1 at the cutoff when rate matches the processing rate.
    const double t = tangentApprox (f / rate);
    double product = inverseDriveGain;

    for (int k = 0; k < cascade.activeStages; ++k)
    {
        if (cascade.weight[k] < 0.001f)
            continue;

        const double boost = (double) stageA[k] - 1.0;
        const StageTerms stage { t / (double) stageG[k], stageR[k], cascade.weight[k],
                                 stageGain * modeMix[ModeMix::dry],
                                 stageGain * (boost * modeMix[ModeMix::lowShelf] + modeMix[ModeMix::lp]),
                                 stageGain * (boost * modeMix[ModeMix::peak] + modeMix[ModeMix::bp]),
                                 stageGain * (boost * modeMix[ModeMix::highShelf] + modeMix[ModeMix::hp]) };

        if (! multiplyStageMagnitude (product, stage))
            break;
    }

    return (float) product;
}
