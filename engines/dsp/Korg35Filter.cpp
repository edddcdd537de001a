#include "engines/dsp/Korg35Filter.h"

#include <complex>

void Korg35Filter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void Korg35Filter::reset()
{
    s1 = s2 = 0.0;
}

bool Korg35Filter::isAtRest() const noexcept
{
    return isTiny (s1) && isTiny (s2);
}

void Korg35Filter::setParameters (float cutoffHz, float r, float drive, float)
{
    cutoff = cutoffHz;
    resonance = r;
    // 0.5 at 0 % to 20 at 100 %, evenly in decibels over the knob's travel.
    driveGain = exponentialKnob (drive, 0.5f, 20.0f);
    updateCoefficients();
}

void Korg35Filter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = tangentApprox (clampSafe (cutoff, 20.0f, (float) (0.48 * sampleRate)) / (float) sampleRate);
    K = clampSafe (2.0f * resonance, 0.0f, 1.98f);
}

float Korg35Filter::processSample (float x)
{
    if (! (std::abs (s1) <= 50.0 && std::abs (s2) <= 50.0))
        s1 = s2 = 0.0;

    const double inv = 1.0 / (1.0 + g), G = g * inv;
    const double S1 = s1 * inv, S2 = s2 * inv;

    // h = v + K (y1 - y2) with y1 = G h + S1, y2 = G y1 + S2, solved for h; then clipped.
    const double v = driveGain * x;
    const double linear = (v + K * ((1.0 - G) * S1 - S2)) / (1.0 - K * (G - G * G));
    const double h = 2.0 * softSaturate ((float) (0.5 * linear));   // clean to about +-2

    const double y1 = G * h + S1;
    const double y2 = G * y1 + S2;
    s1 = 2.0 * y1 - s1;
    s2 = 2.0 * y2 - s2;

    return guarded ((float) (y2 / driveGain));
}

float Korg35Filter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const double gc = tangentApprox (clampSafe (cutoff, 20.0f, 0.48f * rate) / rate);
    if (gc < 0.001)
        return 1.0f;

    // 1 / (s^2 + (2 - K) s + 1) at s = jW.
    const double W = tangentApprox (clampSafe (hz, 0.0f, 0.49f * rate) / rate) / gc;
    const double m = 1.0 / std::abs (std::complex<double> (1.0 - W * W, (2.0 - K) * W));
    return std::isfinite (m) ? (float) m : 1.0f;
}
