/*
 * Feeds one saturated copy of the input to four parallel resonators tuned to fixed ratios of the
 * cutoff, then combines their summed outputs according to the filter mode. setParameters decides
 * what the knobs mean for the current mode and recomputes the coefficients when cutoff or Q has
 * changed. The drive and boost gains are read directly per sample and need no such update. The
 * magnitude method repeats the same mode switch on complex responses, so a change to one switch
 * belongs in the other too.
 */
#include "engines/dsp/MultiPeakFilter.h"

void MultiPeakFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The tangents depend on the rate, so it has to be stored before they are computed.
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}


void MultiPeakFilter::flushStates() noexcept
{
    flushTiny (s1);
    flushTiny (s2);
}

void MultiPeakFilter::reset()
{
    std::fill (std::begin (s1), std::end (s1), 0.0);
    std::fill (std::begin (s2), std::end (s2), 0.0);
}

bool MultiPeakFilter::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2);
}

void MultiPeakFilter::setParameters (float cutoffHz, float resonance, float drive, float)
{
    // The slope knob has no part in this topology: each resonator is one section.
    const bool shelfSet = FilterMode::usesShelfSet (filterMode);
    // In the shelf group the second knob is the boost, so Q comes from the third. In the other
    // modes the floor of 0.1 keeps k = 1 / q at 10 or less.
    const float newQ = shelfSet ? shaping::qFromShape (drive) : clampSafe (resonance, 0.1f, 20.0f);
    driveGain = shelfSet ? 1.0f : shaping::driveGainFromPercent (drive);
    // Decibels to linear: 6 dB gives about 2, and the shelf formulas then add peakGain - 1, about
    // 1, times the resonators' output to the dry signal.
    peakGain = shelfSet ? std::pow (10.0f, clampSafe (resonance, -48.0f, 48.0f) / 20.0f) : 1.0f;

    if (cutoffHz != cutoff || newQ != q)
    {
        cutoff = cutoffHz;
        q = newQ;
        updateCoefficients();
    }
}

void MultiPeakFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const float top = (float) (0.48 * sampleRate);
    const float f1 = clampSafe (cutoff, 20.0f, top);
    k = 1.0 / q;

    // Upper resonators can meet at the limit: at 44.1 kHz top is 21168 Hz, so with a 15 kHz cutoff
    // the ratios 1.5 and 2 both land there.
    for (int i = 0; i < numPeaks; ++i)
        g[i] = tangentApprox (clampSafe (ratios[i] * f1, 20.0f, top) / (float) sampleRate);
}

float MultiPeakFilter::filter (float x) noexcept
{
    const double v = shaping::saturate (x, driveGain);
    double lp = 0.0, bp = 0.0, hp = 0.0;

    for (int i = 0; i < numPeaks; ++i)
    {
        const double gi = g[i];
        // Closed-form solution of the resonator's feedback loop for its high-pass output; the
        // band-pass and low-pass follow from it by integration.
        const double h = (v - s2[i] - (gi + k) * s1[i]) / (1.0 + gi * (gi + k));
        const double b = gi * h + s1[i];
        const double l = gi * b + s2[i];
        // The factor just below 1 lets the stored states decay slowly when nothing feeds them.
        s1[i] = (2.0 * b - s1[i]) * 0.999999;
        s2[i] = (2.0 * l - s2[i]) * 0.999999;
        lp += l;
        bp += b;
        hp += h;
    }

    // Band-pass outputs normalised to unity at each peak; the sums average the four.
    double y;
    switch (filterMode)
    {
        case FilterMode::highPass:  y = 0.25 * hp; break;
        case FilterMode::bandPass:  y = 0.25 * k * bp; break;
        case FilterMode::notch:     y = 0.25 * (lp + hp); break;
        case FilterMode::lowShelf:  y = x + (peakGain - 1.0) * 0.25 * lp; break;
        case FilterMode::highShelf: y = x + (peakGain - 1.0) * 0.25 * hp; break;
        // Without the factor 0.25, a resonator's own peak receives the full boost, to which its
        // neighbours' skirts add.
        case FilterMode::peak:      y = x + (peakGain - 1.0) * k * bp; break;
        case FilterMode::lowPass:
        default:                    y = 0.25 * lp; break;
    }

    return (float) y;
}



float MultiPeakFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The complex sum of the four resonators (what is heard), not the sum of magnitudes;
    // small signals pass the drive stage with its gain.
    const float top = 0.48f * rate;
    std::complex<double> lp, bp, hp;
    for (float ratio : ratios)
    {
        // Tangents are worked out again for the rate passed in, with the same limits as in
        // updateCoefficients; k is the stored one.
        const double gi = tangentApprox (clampSafe (ratio * clampSafe (cutoff, 20.0f, top), 20.0f, top) / rate);
        const auto r = shaping::sectionResponse (hz, rate, gi, k);
        lp += r.lp;
        bp += r.bp;
        hp += r.hp;
    }

    const double boost = peakGain - 1.0;
    std::complex<double> h;
    switch (filterMode)
    {
        case FilterMode::highPass:  h = 0.25 * hp; break;
        case FilterMode::bandPass:  h = 0.25 * k * bp; break;
        case FilterMode::notch:     h = 0.25 * (lp + hp); break;
        case FilterMode::lowShelf:  return (float) std::abs (1.0 + boost * 0.25 * lp);
        case FilterMode::highShelf: return (float) std::abs (1.0 + boost * 0.25 * hp);
        case FilterMode::peak:      return (float) std::abs (1.0 + boost * k * bp);
        case FilterMode::lowPass:
        default:                    h = 0.25 * lp; break;
    }

    // The shelf cases have returned before this point; setParameters holds their drive gain at 1.
    return (float) (std::abs (h) * driveGain);
}
