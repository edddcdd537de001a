#include "FilterTestSupport.h"
#include "engines/dsp/MirrorCascade.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
double mel (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

/** The mirror image of hz about the centre on the spectrum view's scale (mel, skewed so
    that 800 Hz sits at mid-travel), computed here from the scale's definition. */
double mirrorOf (double hz, double centre, double rate)
{
    const double skew = std::log (0.5) / std::log ((mel (800.0) - mel (20.0)) / (mel (20000.0) - mel (20.0)));
    const auto position = [skew] (double f)
    {
        return std::pow (juce::jlimit (0.0, 1.0, (mel (f) - mel (20.0)) / (mel (20000.0) - mel (20.0))), skew);
    };
    const auto frequency = [skew] (double p)
    {
        const double m = (mel (20000.0) - mel (20.0)) * std::pow (juce::jlimit (0.0, 1.0, p), 1.0 / skew) + mel (20.0);
        return (std::pow (10.0, m / 2595.0) - 1.0) * 700.0;
    };
    const double low = position (20.0), top = position (0.49 * rate);
    const double c = low + centre * (top - low);
    return juce::jlimit (20.0, 0.49 * rate, frequency (2.0 * c - position (hz)));
}

/** Where a high-pass section of quality q is 3 dB down, relative to its cutoff. */
double highPassMinus3dBRatio (double q)
{
    double lo = 0.1, hi = 10.0;   // |H| rises with frequency: bisect on the ratio
    for (int i = 0; i < 100; ++i)
    {
        const double w = std::sqrt (lo * hi);
        const double h = w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q));
        (h < std::sqrt (0.5) ? lo : hi) = w;
    }
    return lo;
}

double measuredDbAt (FilterTopology& t, double hz, double rate)
{
    return toDb (sineGain ([&t] (float x) { return t.processSample (x); }, hz, rate, 1.0e-3, 9600, 19200));
}
}

TEST (MirrorTopologies, MirrorPointSitsOnTheMelScale)
{
    struct Case { double rate; float cutoff, centre; };
    for (const auto& c : { Case { 44100.0, 100.0f, 50.0f }, Case { 44100.0, 800.0f, 50.0f }, Case { 48000.0, 3000.0f, 30.0f },
                           Case { 96000.0, 250.0f, 70.0f }, Case { 44100.0, 20.0f, 50.0f } })
    {
        auto t = makeConfigured (Topology::mirrorSVF, c.rate, 1, c.cutoff, 1.0f, c.centre, 12.0f);
        EXPECT_NEAR (dynamic_cast<MirrorCascade&> (*t).getMirroredCutoff(), mirrorOf (c.cutoff, c.centre / 100.0, c.rate),
                     1.0e-3 * mirrorOf (c.cutoff, c.centre / 100.0, c.rate)) << c.cutoff;
    }

    // At 50 % the middle of the range (800 Hz) mirrors onto itself, the bottom onto the top.
    auto middle = makeConfigured (Topology::mirrorSVF, 44100.0, 1, 800.0f, 1.0f, 50.0f, 12.0f);
    EXPECT_NEAR (dynamic_cast<MirrorCascade&> (*middle).getMirroredCutoff(), 800.0f, 1.0f);
    auto bottom = makeConfigured (Topology::mirrorSVF, 44100.0, 1, 20.0f, 1.0f, 50.0f, 12.0f);
    EXPECT_NEAR (dynamic_cast<MirrorCascade&> (*bottom).getMirroredCutoff(), 20000.0f, 2.0f);
}

// Low-pass mode: a low-pass at the cutoff plus a high-pass at the mirrored frequency. The
// measured -3 dB point of the high-pass path is where a section of the stage's Q (the
// resonance floor gives Q = 1.003) puts it relative to the mirrored cutoff.
TEST (MirrorTopologies, MirrorPathIsThreeDecibelsDownAtItsCutoff)
{
    constexpr double rate = 48000.0;
    const double q = 0.70711 * std::pow (10.0, 2.4 * 0.01 / 20.0 + 0.150515);
    auto t = makeConfigured (Topology::mirrorSVF, rate, 1, 80.0f, 0.01f, 50.0f, 12.0f);
    const double fB = mirrorOf (80.0, 0.5, rate);
    const auto h = impulseResponse (*t, 1 << 15);

    double lo = fB * 0.3, hi = fB * 3.0;
    for (int i = 0; i < 60; ++i)
    {
        const double f = std::sqrt (lo * hi);
        (toDb (magnitudeAt (h, f, rate)) < -3.0103 ? lo : hi) = f;
    }
    // Ratios on the trapezoidal integrators' warped frequency axis.
    const auto warped = [] (double f) { return std::tan (juce::MathConstants<double>::pi * f / rate); };
    EXPECT_NEAR (warped (lo) / warped (fB), highPassMinus3dBRatio (q), 0.005) << "mirrored cutoff " << fB;

    // The low-pass path's pass band: the same section shape at the cutoff.
    const double w = warped (30.0) / warped (80.0);
    EXPECT_NEAR (toDb (magnitudeAt (h, 30.0, rate)), toDb (1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + w * w / (q * q))), 0.05);
}

// Shelves: a low shelf at the cutoff and a high shelf at the mirror, each with the whole
// boost where they lie apart; a peak at the mirror point itself (both peaks on one
// frequency) still boosts by the knob's amount.
TEST (MirrorTopologies, ShelvesAndPeaksBoostByTheKnob)
{
    constexpr double rate = 48000.0;
    auto shelf = makeConfigured (Topology::mirrorSVF, rate, 5, 150.0f, 9.0f, 50.0f, 12.0f);
    EXPECT_NEAR (measuredDbAt (*shelf, 25.0, rate), 9.0, 0.5);
    EXPECT_NEAR (measuredDbAt (*shelf, 0.45 * rate, rate), 9.0, 1.0);
    EXPECT_NEAR (measuredDbAt (*shelf, 800.0, rate), 0.0, 1.5);

    for (float boost : { 12.0f, -9.0f })
    {
        auto peak = makeConfigured (Topology::mirrorSVF, rate, 7, 800.0f, boost, 50.0f, 12.0f);
        EXPECT_NEAR (measuredDbAt (*peak, 800.0, rate), boost, 0.5) << boost;
        EXPECT_NEAR (measuredDbAt (*peak, 50.0, rate), 0.0, 0.5) << boost;
    }
}

// The skewed blend: the cutoff's own path alone with the cutoff at 20 Hz, the mirrored
// path alone at the top; its shelf "Boost" is in dB like the knob says (0 dB is flat).
TEST (MirrorTopologies, SkewedMirrorCrossfadesByPositionAndReadsBoostInDecibels)
{
    constexpr double rate = 44100.0;
    auto bottom = makeConfigured (Topology::skewedMirror, rate, 3, 20.0f, 8.0f, 50.0f, 12.0f);
    const auto hb = impulseResponse (*bottom, 1 << 16);
    EXPECT_GT (toDb (magnitudeAt (hb, 20.0, rate)), -1.0);
    EXPECT_LT (toDb (magnitudeAt (hb, 20000.0, rate)), -40.0);

    auto top = makeConfigured (Topology::skewedMirror, rate, 3, 20000.0f, 8.0f, 50.0f, 12.0f);
    const auto ht = impulseResponse (*top, 1 << 16);
    EXPECT_LT (toDb (magnitudeAt (ht, 20000.0, rate)), -40.0);
    EXPECT_GT (toDb (magnitudeAt (ht, 20.0, rate)), -1.0);

    auto flat = makeConfigured (Topology::skewedMirror, rate, 5, 1000.0f, 0.0f, 50.0f, 12.0f);
    for (double f : { 50.0, 1000.0, 10000.0 })
        EXPECT_NEAR (measuredDbAt (*flat, f, rate), 0.0, 0.05) << f;
    auto boosted = makeConfigured (Topology::skewedMirror, rate, 5, 100.0f, 6.0f, 50.0f, 12.0f);
    EXPECT_NEAR (measuredDbAt (*boosted, 25.0, rate), 6.0 * 0.9, 1.0);   // 90 % path A at 100 Hz
}

// Only the stages the slope asks for run: 96 dB cuts far deeper than 12 dB, and a
// fractional slope lies between its neighbours.
TEST (MirrorTopologies, SlopeSetsTheStageCount)
{
    constexpr double rate = 48000.0;
    const auto at = [] (float slope)
    {
        auto t = makeConfigured (Topology::mirrorSVF, rate, 1, 100.0f, 1.0f, 50.0f, slope);
        return toDb (t->getMagnitudeForFrequency (400.0f, (float) rate));
    };
    EXPECT_LT (at (96.0f), at (12.0f) - 60.0);
    EXPECT_LT (at (30.0f), at (24.0f));
    EXPECT_GT (at (30.0f), at (36.0f));
}
