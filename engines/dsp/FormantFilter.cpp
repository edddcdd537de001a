/*
 * Runs each sample through four parallel state-variable band-passes tuned to vowel formants, sums
 * them with alternating signs and saturates the sum. setParameters turns the knobs into a table
 * position, a Q and two gains, and updateCoefficients turns those into the per-band coefficients
 * that filter reads. The integrator states s1 and s2 carry the sound from sample to sample and are
 * cleared only by reset, so a parameter change does not interrupt it.
 */
#include "engines/dsp/FormantFilter.h"

const float FormantFilter::formantTable[numRows][numFormants] {
    { 700.0f, 1200.0f, 2600.0f, 3800.0f },
    { 270.0f, 2300.0f, 3000.0f, 3800.0f },
    { 400.0f, 2000.0f, 2600.0f, 3800.0f },
    { 450.0f,  800.0f, 2600.0f, 3800.0f },
    { 300.0f,  870.0f, 2600.0f, 3800.0f },
};

// Linear weights for the same rows and columns as formantTable. They are stored positive;
// signedGain adds the signs.
const float FormantFilter::gainTable[numRows][numFormants] {
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.9f, 0.5f, 0.3f },
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
};

void FormantFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Must come before updateCoefficients, which tunes the bands relative to this rate.
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}


void FormantFilter::flushStates() noexcept
{
    flushTiny (s1);
    flushTiny (s2);
}

void FormantFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

bool FormantFilter::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2);
}

void FormantFilter::setParameters (float cutoffHz, float resonance, float drive, float slopeDb)
{
    // The shelf modes give two knobs other meanings: drive then carries the Q shape, and resonance
    // an output level in dB.
    const bool shelfSet = FilterMode::usesShelfSet (filterMode);
    cutoff = cutoffHz;
    q = shelfSet ? shaping::qFromShape (drive) : resonance;
    driveGain = shelfSet ? 1.0f : shaping::driveGainFromPercent (drive);
    outputGain = shelfSet ? std::pow (10.0f, clampSafe (resonance, -48.0f, 48.0f) / 20.0f) : 1.0f;
    // Maps 12..96 dB onto rows 0..4: 43.5 dB gives 31.5 / 84 * 4 = 1.5, halfway between the second
    // and third rows.
    vowel = clampSafe ((slopeDb - 12.0f) / 84.0f, 0.0f, 1.0f) * (float) (numRows - 1);
    updateCoefficients();
}

void FormantFilter::updateCoefficients()
{
    const int i = (int) vowel;
    // On the last row (vowel 4) there is no next one, so j stays at 4 and the blend weight is 0.
    const int j = juce::jmin (i + 1, numRows - 1);
    const float frac = vowel - (float) i;
    const float scale = clampSafe (cutoff / 1000.0f, 0.1f, 4.0f);

    for (int f = 0; f < numFormants; ++f)
    {
        // With vowel 1.5 and a 2 kHz cutoff, the first formant is (0.5 * 270 + 0.5 * 400) * 2 =
        // 670 Hz.
        freq[f] = ((1.0f - frac) * formantTable[i][f] + frac * formantTable[j][f]) * scale;
        gain[f] = (1.0f - frac) * gainTable[i][f] + frac * gainTable[j][f];
    }

    if (sampleRate <= 0.0)
        return;

    const float top = (float) (0.48 * sampleRate);
    // Damping is 1 / Q, held to 0.01..100, so a zero Q never divides and no band loses its damping
    // entirely.
    const double damping = q > 0.01f ? juce::jmax (1.0 / q, 0.01) : 100.0;

    for (int f = 0; f < numFormants; ++f)
    {
        g[f] = juce::jmin (tangentApprox (clampSafe (freq[f], 20.0f, top) / (float) sampleRate), 0.97f);
        k[f] = damping;
    }
}

float FormantFilter::filter (float x) noexcept
{
    double mix = 0.0;

    for (int f = 0; f < numFormants; ++f)
    {
        const double gf = g[f], kf = k[f];
        // Solves the feedback loop in closed form: hp = x - kf * bp - lp, with bp and lp written
        // out in terms of hp, so no unit delay is needed in the loop.
        const double hp = (x - s2[f] - (gf + kf) * s1[f]) / (1.0 + gf * (gf + kf));
        const double bp = gf * hp + s1[f];
        const double lp = gf * bp + s2[f];
        s1[f] = 2.0 * bp - s1[f];
        // The slight leak lets this state decay instead of holding a residue.
        s2[f] = (2.0 * lp - s2[f]) * 0.999999;
        mix += kf * bp * signedGain (f);   // band-pass normalised to unity at its formant
    }

    if (! isFinite ((float) mix))   // the drive stage would hide a bad state behind its clamp
        return std::numeric_limits<float>::quiet_NaN();

    // The output gain follows the saturator, so a boost is not squashed by it.
    return shaping::saturate ((float) mix, driveGain) * outputGain;
}



float FormantFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The complex sum of the bands, as they are mixed, times the drive stage's small-signal gain.
    const float top = 0.48f * rate;
    // Between two neighbouring formants their bands are nearly opposite in phase, so signs and
    // phases decide the level there; adding magnitudes would give a wrong curve. The tuning is
    // recomputed because the given rate may differ from sampleRate.
    std::complex<double> sum;
    for (int f = 0; f < numFormants; ++f)
    {
        const double gf = juce::jmin (tangentApprox (clampSafe (freq[f], 20.0f, top) / rate), 0.97f);
        sum += k[f] * shaping::sectionResponse (hz, rate, gf, k[f]).bp * signedGain (f);
    }

    return (float) (std::abs (sum) * driveGain * outputGain);
}
