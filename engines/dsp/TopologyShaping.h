#pragma once

#include "engines/dsp/StageCascade.h"

#include <complex>

/*  Knob mappings and small-signal responses shared by the topologies that are not plain
    stage cascades (biquad, multi-peak, formant, unified chain, analog cascade). */
namespace shaping
{
/** The rational clipper peaks (0.8387) at this argument and folds back beyond it. */
constexpr float clipKnee = 1.49238f;

/** The rational clipper held at its peak beyond the knee: it never gets quieter as its
    input grows, so more drive always means more level and more saturation. */
inline float monotoneClip (float a) noexcept
{
    return rationalClip (clampSafe (a, -clipKnee, clipKnee));
}

/** Drive stage: unity slope at zero, within 0.3 dB of linear up to full scale at drive
    gain 1, saturating towards 2.52 (+8 dB) at high drive. */
inline float saturate (float v, float driveGain) noexcept
{
    return 3.0f * monotoneClip (v * driveGain * (1.0f / 3.0f));
}

/** Drive knob in percent to a gain of 1..11 (0 dB .. +20.8 dB), as the analog cascade. */
inline float driveGainFromPercent (float drivePercent) noexcept
{
    return 1.0f + 0.1f * clampSafe (drivePercent, 0.0f, 100.0f);
}

/** The shelf group's "Shape" knob in percent to a Q of 0.707 .. 10, exponentially, so
    every part of the travel sharpens the transition audibly. */
inline float qFromShape (float shapePercent) noexcept
{
    return 0.707f * std::pow (10.0f / 0.707f, clampSafe (shapePercent, 0.0f, 100.0f) * 0.01f);
}

/** Responses of a trapezoidal state-variable section with tangent g and damping term
    k (= 1/Q) at hz: low-pass, band-pass (not normalised: peaks at 1/k) and high-pass.
    The trapezoidal integrator maps hz exactly to tan(pi hz / rate) / g, whatever
    approximation produced g. */
struct SectionResponse
{
    std::complex<double> lp, bp, hp;
};

inline SectionResponse sectionResponse (double hz, double rate, double g, double k) noexcept
{
    const double f = juce::jlimit (0.0, 0.4999 * rate, hz);
    const double omega = std::tan (juce::MathConstants<double>::pi * f / rate) / juce::jmax (g, 1.0e-9);
    const std::complex<double> d (1.0 - omega * omega, k * omega);
    const auto inverse = 1.0 / d;
    return { inverse, std::complex<double> (0.0, omega) * inverse, -omega * omega * inverse };
}

/** The response of a biquad b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2 at hz. */
inline std::complex<double> biquadResponse (const double (&c)[5], double hz, double rate) noexcept
{
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / rate);
    const auto z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
}
} // namespace shaping
