#pragma once

#include "engines/dsp/StageCascade.h"

/*  Saturators built on the rational clipper. P(a) peaks at a = 1.5 (about 0.839) and then
    falls back towards zero, so fed with a louder signal it would fold back and come out
    quieter. Held at its peak it is monotonic and still smooth (P' is 0 there). */

/** P (a) on its rising part: odd, monotonic, slope 1 at 0, saturating at about 0.839. */
inline float risingClip (float a) noexcept
{
    return rationalClip (clampSafe (a, -1.5f, 1.5f));
}

/** 3 P (a / 3): clean to about +-1 (under 4 % compression at 1), saturating at about 2.52. */
inline float softSaturate (float a) noexcept
{
    return 3.0f * risingClip (a * (1.0f / 3.0f));
}

/** tanh by a rational approximation (error below 1.1e-4 over the whole line). */
inline double fastTanh (double x) noexcept
{
    if (! (x > -5.0))
        return x != x ? 0.0 : -1.0;
    if (x > 5.0)
        return 1.0;

    const double x2 = x * x;
    const double y = x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2)))
                   / (135135.0 + x2 * (62370.0 + x2 * (3150.0 + 28.0 * x2)));
    return juce::jlimit (-1.0, 1.0, y);
}

/** Exponential knob mapping: lo at 0 %, hi at 100 %, evenly spread in decibels between. */
inline float exponentialKnob (float percent, float lo, float hi) noexcept
{
    return lo * std::pow (hi / lo, clampSafe (percent, 0.0f, 100.0f) * 0.01f);
}
