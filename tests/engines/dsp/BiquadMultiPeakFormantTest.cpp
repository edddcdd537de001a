#include "FilterTestSupport.h"
#include "engines/dsp/FormantFilter.h"
#include "engines/dsp/MultiPeakFilter.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

using JuceCoefficients = juce::dsp::IIR::Coefficients<double>;

/** JUCE's design of one section for a mode (Q and the per-section gain factor). */
JuceCoefficients::Ptr juceSection (int mode, double fc, double q, double gainFactor)
{
    switch (mode)
    {
        case 2:  return JuceCoefficients::makeHighPass (rate, fc, q);
        case 3:  return JuceCoefficients::makeBandPass (rate, fc, q);
        case 4:  return JuceCoefficients::makeNotch (rate, fc, q);
        case 5:  return JuceCoefficients::makeLowShelf (rate, fc, q, gainFactor);
        case 6:  return JuceCoefficients::makeHighShelf (rate, fc, q, gainFactor);
        case 7:  return JuceCoefficients::makePeakFilter (rate, fc, q, gainFactor);
        default: return JuceCoefficients::makeLowPass (rate, fc, q);
    }
}

/** Local maximum of the measured response at f (against 4 % either side). */
bool isPeak (const std::vector<double>& h, double f)
{
    const double here = magnitudeAt (h, f, rate);
    return here > magnitudeAt (h, f * 0.96, rate) && here > magnitudeAt (h, f * 1.04, rate);
}

template <typename Topology>
double smallSignalGain (Topology& t, double hz)
{
    return sineGain ([&t] (float x) { return t.processSample (x); }, hz, rate, 1.0e-4, 9600, 9600);
}
}

// The chain of n = slope/12 sections against JUCE's own section response raised to the
// n-th power, with the output gain the knobs ask for: normal modes take "Q" and "Gain"
// (dB; low- and high-pass hold gain plus resonance peaks to +24 dB), the shelf group takes
// "Boost" (dB, for the whole chain) and "Q" (shared out as its n-th root per section).
TEST (BiquadFilter, CascadeMatchesJuceSectionsRaisedToTheSectionCount)
{
    struct Case { int mode; float second, third; };
    const Case cases[] {
        { 1, 0.707f, 0.0f }, { 1, 4.0f, -6.0f }, { 1, 10.0f, 0.0f }, { 2, 2.0f, 6.0f }, { 3, 3.0f, -12.0f },
        { 4, 1.0f, 3.0f }, { 5, 12.0f, 0.707f }, { 6, -9.0f, 2.0f }, { 7, 10.0f, 3.0f }, { 7, -15.0f, 0.5f },
    };

    for (const auto& c : cases)
        for (int sections : { 1, 2, 8 })
        {
            const double fc = 1500.0;
            auto t = makeConfigured (Topology::biquad, rate, c.mode, (float) fc, c.second, c.third, 12.0f * (float) sections);
            const auto h = impulseResponse (*t, 1 << 15);

            const bool shelfSet = c.mode >= 5;
            const double q = shelfSet ? std::pow ((double) c.third, 1.0 / sections) : (double) c.second;
            const double gainDb = shelfSet ? c.second : c.third;
            double outputDb = 0.0;
            if (c.mode <= 2)
                outputDb = gainDb - std::max (0.0, (q > 0.707 ? 20.0 * sections * std::log10 (q) : 0.0) + gainDb - 24.0);
            else if (c.mode <= 4)
                outputDb = gainDb;

            const auto section = juceSection (c.mode, fc, q, std::pow (10.0, gainDb / (20.0 * sections)));

            for (double f : { 100.0, 700.0, 1300.0, 1500.0, 1700.0, 3000.0, 9000.0 })
            {
                const double expected = std::pow (section->getMagnitudeForFrequency (f, rate), sections) * std::pow (10.0, outputDb / 20.0);
                if (toDb (expected) < -90.0)
                    continue;
                EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (expected), 0.02)
                    << "mode " << c.mode << " sections " << sections << " at " << f;
            }
        }
}

TEST (BiquadFilter, KnobsDoWhatTheirRangesSay)
{
    // "Gain" is a level in dB over its whole range, not a switch.
    for (float gain : { -24.0f, -12.0f, -3.0f, 0.0f, 0.5f, 6.0f, 24.0f })
    {
        auto t = makeConfigured (Topology::biquad, rate, 1, 8000.0f, 0.707f, gain, 12.0f);
        EXPECT_NEAR (toDb (smallSignalGain (*t, 100.0)), gain, 0.05) << gain;
    }

    // The shelf's "Boost" is the chain's boost and never its Q.
    for (float boost : { -24.0f, -6.0f, 6.0f, 18.0f })
    {
        auto t = makeConfigured (Topology::biquad, rate, 5, 2000.0f, boost, 0.707f, 48.0f);
        EXPECT_NEAR (toDb (smallSignalGain (*t, 30.0)), boost, 0.1) << boost;
    }

    // Q at or below 0 (a modulated knob) never reaches the designs.
    for (int mode : { 1, 5, 7 })
        for (float q : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            auto t = makeConfigured (Topology::biquad, rate, mode, 1000.0f, mode == 1 ? q : 6.0f, mode == 1 ? 0.0f : q, 24.0f);
            EXPECT_TRUE (std::isfinite (t->getMagnitudeForFrequency (1000.0f, (float) rate))) << mode;
            for (int n = 0; n < 2000; ++n)
                ASSERT_TRUE (std::isfinite (t->processSample (n == 0 ? 1.0f : 0.0f))) << mode << " q " << q;
        }

    // Every part of the slope knob's travel changes the response.
    double previous = 2.0;
    for (float slope = 12.0f; slope <= 96.0f; slope += 6.0f)
    {
        auto t = makeConfigured (Topology::biquad, rate, 1, 1000.0f, 0.707f, 0.0f, slope);
        const double here = t->getMagnitudeForFrequency (2000.0f, (float) rate);
        EXPECT_LT (here, previous * 0.95) << slope;
        previous = here;
    }

    auto t = makeConfigured (Topology::biquad, rate, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_EQ (t->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
}

// Band-pass peaks of the four resonators at 1, 1.25, 1.5 and 2 times the cutoff.
TEST (MultiPeakFilter, PeaksSitAtTheChordRatiosOfTheCutoff)
{
    for (float cutoff : { 300.0f, 1000.0f, 4000.0f })
    {
        auto t = makeConfigured (Topology::multiPeak, rate, 3, cutoff, 10.0f, 0.0f, 12.0f);
        const auto h = impulseResponse (*t, 1 << 15, 1.0e-3);
        for (float ratio : MultiPeakFilter::ratios)
            EXPECT_TRUE (isPeak (h, ratio * cutoff)) << cutoff << " x " << ratio;
        EXPECT_FALSE (isPeak (h, 1.75 * cutoff)) << cutoff;
    }

    // The shelf group's Boost lifts (or cuts) every peak by at least its amount (more
    // where neighbouring peaks overlap), and leaves the bass alone.
    for (float boost : { 9.0f, -9.0f })
    {
        auto peak = makeConfigured (Topology::multiPeak, rate, 7, 1000.0f, boost, 100.0f, 12.0f);
        const auto h = impulseResponse (*peak, 1 << 15, 1.0e-3);
        for (float ratio : MultiPeakFilter::ratios)
        {
            const double db = toDb (magnitudeAt (h, ratio * 1000.0, rate));
            EXPECT_GE (std::abs (db), 9.0 - 2.0) << boost << " x " << ratio;
            EXPECT_LE (std::abs (db), 9.0 + 4.0) << boost << " x " << ratio;
            EXPECT_GT (db * boost, 0.0) << boost << " x " << ratio;
        }
        EXPECT_NEAR (toDb (magnitudeAt (h, 100.0, rate)), 0.0, 0.25);
    }
}

// Drive: a gain of 1..11 into the saturating stage over the knob's whole travel; loud
// signals only ever get louder and more saturated as the drive rises.
TEST (MultiPeakFilter, DriveGainSpansTheWholeKnobAndNeverGetsQuieter)
{
    double previousSmall = 0.0, previousLoud = 0.0;
    for (float drive = 0.0f; drive <= 100.0f; drive += 10.0f)
    {
        auto t = makeConfigured (Topology::multiPeak, rate, 1, 5000.0f, 0.707f, drive, 12.0f);
        const double small = smallSignalGain (*t, 100.0);
        EXPECT_NEAR (small, 1.0 + 0.1 * drive, 0.01 * (1.0 + 0.1 * drive)) << drive;

        auto loudFilter = makeConfigured (Topology::multiPeak, rate, 1, 5000.0f, 0.707f, drive, 12.0f);
        const double loud = sineGain ([&loudFilter] (float x) { return loudFilter->processSample (x); }, 100.0, rate, 0.9, 4800, 9600);
        EXPECT_GT (small, previousSmall) << drive;
        EXPECT_GE (loud, previousLoud) << drive;
        previousSmall = small;
        previousLoud = loud;
    }
    EXPECT_LT (previousLoud, 11.0 * 0.5) << "full-scale signals saturate at full drive";
}

// The slope knob walks through the five vowel rows: the measured response peaks at the
// first three formants of each row (the fourth, 3.8 kHz, is shared), and the cutoff
// scales them all.
TEST (FormantFilter, EachRowPeaksAtItsFormants)
{
    for (int row = 0; row < FormantFilter::numRows; ++row)
        for (float cutoff : { 1000.0f, 2000.0f })
        {
            const float slope = 12.0f + 84.0f * (float) row / 4.0f;
            auto t = makeConfigured (Topology::formant, rate, 1, cutoff, 10.0f, 0.0f, slope);
            const auto h = impulseResponse (*t, 1 << 15, 1.0e-3);

            for (int f = 0; f < 3; ++f)
            {
                const double expected = FormantFilter::formantTable[row][f] * cutoff / 1000.0;
                EXPECT_NEAR (dynamic_cast<FormantFilter&> (*t).getFormantFrequency (f), expected, 0.01) << row;
                EXPECT_TRUE (isPeak (h, expected)) << "row " << row << " formant " << f << " at " << expected;
            }
            // The first formant comes through at about its tabled gain (unity).
            EXPECT_NEAR (toDb (magnitudeAt (h, FormantFilter::formantTable[row][0] * cutoff / 1000.0, rate)), 0.0, 1.5) << row;
        }

    // Halfway between two rows the formants sit halfway.
    auto between = makeConfigured (Topology::formant, rate, 1, 1000.0f, 5.0f, 0.0f, 12.0f + 21.0f * 0.5f);
    EXPECT_NEAR (dynamic_cast<FormantFilter&> (*between).getFormantFrequency (0), 0.5 * (700.0 + 270.0), 0.5);
}

TEST (FormantFilter, DriveIsAGainOfOneToElevenAndNeverSilent)
{
    for (float drive : { 0.0f, 25.0f, 100.0f })
    {
        auto t = makeConfigured (Topology::formant, rate, 1, 1000.0f, 4.0f, drive, 12.0f);
        EXPECT_NEAR (smallSignalGain (*t, 700.0) / t->getMagnitudeForFrequency (700.0f, (float) rate), 1.0, 0.02) << drive;
        EXPECT_NEAR (t->getMagnitudeForFrequency (700.0f, (float) rate)
                         / makeConfigured (Topology::formant, rate, 1, 1000.0f, 4.0f, 0.0f, 12.0f)->getMagnitudeForFrequency (700.0f, (float) rate),
                     1.0 + 0.1 * drive, 1.0e-3) << drive;
    }

    auto t = makeConfigured (Topology::formant, rate, 1, 1000.0f, 4.0f, 0.0f, 12.0f);
    EXPECT_EQ (t->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    double last = 0.0;
    for (int n = 0; n < 4800; ++n)
        last = std::max (last, (double) std::abs (t->processSample (0.3f * std::sin (0.0916f * (float) n))));
    EXPECT_GT (last, 0.05);
}
