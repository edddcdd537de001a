#include "FilterTestSupport.h"
#include "engines/dsp/LadderFilter.h"
#include "engines/dsp/OberheimFilter.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> whiteNoise (int length, float amplitude, int seed = 3)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

std::vector<float> run (FilterTopology& t, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = t.processSample (x[n]);
    return y;
}

double rms (const std::vector<float>& y, size_t from)
{
    double sum = 0.0;
    for (size_t n = from; n < y.size(); ++n)
        sum += (double) y[n] * y[n];
    return std::sqrt (sum / (double) (y.size() - from));
}
}

// The four-stage low-pass of a quiet signal against the analytic ladder,
// 0.75 / |(1 + jW)^4 + k| with k = 3.75 (r / 10)^2 and W the prewarped frequency ratio.
TEST (LadderFilter, SmallSignalLowPassIsTheAnalyticLadder)
{
    for (float resonance : { 0.707f, 5.0f, 9.5f })
        for (float cutoff : { 500.0f, 3000.0f })
            for (double ratio : { 0.25, 0.5, 0.9, 1.0, 1.5, 3.0 })
            {
                auto t = makeConfigured (Topology::ladder, rate, 1, cutoff, resonance, 0.0f, 48.0f);
                const double f = cutoff * ratio;
                const double W = std::tan (juce::MathConstants<double>::pi * f / rate)
                               / std::tan (juce::MathConstants<double>::pi * cutoff / rate);
                const double k = 3.75 * std::pow (resonance / 10.0, 2.0);
                const std::complex<double> p (1.0, W);
                const double expected = 0.75 / std::abs (p * p * p * p + k);

                const double gain = sineGain ([&t] (float x) { return t->processSample (x); }, f, rate, 1.0e-2, 24000, 24000);
                EXPECT_NEAR (toDb (gain), toDb (expected), 0.2) << "res " << resonance << " cutoff " << cutoff << " at " << f;
            }
}

// Slope 30 dB blends the second and third stage outputs half and half; the notch needs
// all four stages, below that the ladders play the low-pass blend.
TEST (LadderFilter, SlopeBlendsStageOutputsAndNotchNeedsFourStages)
{
    const auto noise = whiteNoise (4000, 0.3f);

    for (auto index : { Topology::ladder, Topology::modernLadder })
    {
        auto at24 = makeConfigured (index, rate, 1, 1200.0f, 4.0f, 20.0f, 24.0f);
        auto at30 = makeConfigured (index, rate, 1, 1200.0f, 4.0f, 20.0f, 30.0f);
        auto at36 = makeConfigured (index, rate, 1, 1200.0f, 4.0f, 20.0f, 36.0f);
        const auto y24 = run (*at24, noise), y30 = run (*at30, noise), y36 = run (*at36, noise);

        for (size_t n = 0; n < noise.size(); ++n)
            ASSERT_NEAR (y30[n], 0.5f * (y24[n] + y36[n]), 1.0e-5f) << index << " at " << n;

        auto notch24 = makeConfigured (index, rate, 4, 1200.0f, 4.0f, 20.0f, 24.0f);
        const auto yNotch = run (*notch24, noise);
        for (size_t n = 0; n < noise.size(); ++n)
            ASSERT_NEAR (yNotch[n], y24[n], 1.0e-6f) << index << " at " << n;

        // At four stages the notch is real: nothing at the cutoff, the signal far from it.
        auto notch48 = makeConfigured (index, rate, 4, 1200.0f, 0.707f, 0.0f, 48.0f);
        EXPECT_LT (sineGain ([&notch48] (float x) { return notch48->processSample (x); }, 1200.0, rate, 1.0e-2), 0.01) << index;
        EXPECT_GT (sineGain ([&notch48] (float x) { return notch48->processSample (x); }, 100.0, rate, 1.0e-2), 0.7) << index;
    }
}

// Shelf modes read knob 2 as the boost (+6 dB: A = 1.995) and play it at the input's
// level whatever the drive: +6 dB below the cutoff, unity above.
TEST (LadderFilter, ShelfBoostIsTheKnobsDecibels)
{
    for (auto index : { Topology::ladder, Topology::modernLadder })
        for (float drive : { 0.0f, 50.0f })
        {
            auto t = makeConfigured (index, rate, 5, 1000.0f, 6.0f, drive, 100.0f);
            EXPECT_NEAR (dynamic_cast<LadderCore&> (*t).getShelfGain(), 1.995f, 1.0e-3f);
            const auto low = sineGain ([&t] (float x) { return t->processSample (x); }, 30.0, rate, 1.0e-2);
            const auto high = sineGain ([&t] (float x) { return t->processSample (x); }, 15000.0, rate, 1.0e-2);
            EXPECT_NEAR (toDb (low), 6.0, 0.3) << index << " drive " << drive;
            EXPECT_NEAR (toDb (high), 0.0, 0.3) << index << " drive " << drive;
        }
}

// The modern ladder makes up the level its loop takes: at resonance 10 (k = 3) its pass
// band is 1 + k = 4 times the bare loop's 0.75 / (1 + k).
TEST (ModernLadderFilter, LoudnessCompensationAtFullResonance)
{
    auto t = makeConfigured (Topology::modernLadder, rate, 1, 2000.0f, 10.0f, 0.0f, 48.0f);
    EXPECT_DOUBLE_EQ (dynamic_cast<LadderCore&> (*t).getLoopGain(), 3.0);
    const auto gain = sineGain ([&t] (float x) { return t->processSample (x); }, 40.0, rate, 1.0e-2);
    EXPECT_NEAR (toDb (gain), toDb (0.75), 0.1);
}

// Drive over the whole travel (1..10 and 1..19 linear in percent), and it never folds
// back: a louder input always comes out louder.
TEST (LadderFilter, DriveUsesTheWholeTravelAndNeverFoldsBack)
{
    struct Case { Topology::Index index; float drive; float gain; };
    for (const auto& c : { Case { Topology::ladder, 0.0f, 1.0f }, Case { Topology::ladder, 50.0f, 5.5f }, Case { Topology::ladder, 100.0f, 10.0f },
                           Case { Topology::modernLadder, 0.0f, 1.0f }, Case { Topology::modernLadder, 100.0f, 20.0f } })
    {
        auto t = makeConfigured (c.index, rate, 1, 1000.0f, 0.707f, c.drive, 48.0f);
        EXPECT_FLOAT_EQ (dynamic_cast<LadderCore&> (*t).getDriveGain(), c.gain) << c.index << " " << c.drive;
    }

    for (auto index : { Topology::oberheim, Topology::ladder, Topology::modernLadder })
    {
        double previous = 0.0;
        for (float amplitude : { 0.05f, 0.2f, 0.5f, 1.0f })
        {
            auto t = makeConfigured (index, rate, 1, 2000.0f, 0.707f, 100.0f, 24.0f);
            const auto level = sineGain ([&t] (float x) { return t->processSample (x); }, 200.0, rate, amplitude, 4800, 9600) * amplitude;
            EXPECT_GT (level, previous * 1.02) << topologyTable[(size_t) index].className << " at " << amplitude;
            previous = level;
        }
    }
}

// Slope 30 dB runs three sections weighted 1, 1, 0.5; the damping is the Butterworth
// section's divided by the root of Q / 0.7071 for the stage count (row 1: square root),
// read from the root table (0 resonance: Q = 1).
TEST (OberheimFilter, SectionsWeightsAndDamping)
{
    auto t = makeConfigured (Topology::oberheim, rate, 1, 1000.0f, 0.0f, 0.0f, 30.0f);
    auto& o = dynamic_cast<OberheimFilter&> (*t);
    const float weights[] { 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (o.getStageWeight (i), weights[i]) << i;

    const double column = std::round ((std::sqrt (2.0) - 0.1) / 19.9 * 255.0);
    const double rootL = std::sqrt (0.1 + 19.9 * column / 255.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (o.getDamping (i), 2.0 * std::cos ((2 * i + 1) * juce::MathConstants<double>::pi / 12.0) / rootL, 2.0e-3) << i;
}

// Peak mode is a peak: Boost +9 dB lifts the centre by 9 dB, -9 dB cuts it, unity far away.
TEST (OberheimFilter, PeakModeFollowsTheBoost)
{
    for (float boost : { 9.0f, -9.0f })
    {
        auto t = makeConfigured (Topology::oberheim, rate, 7, 2000.0f, boost, 0.0f, 24.0f);
        EXPECT_NEAR (toDb (sineGain ([&t] (float x) { return t->processSample (x); }, 2000.0, rate, 1.0e-2)), boost, 0.2);
        EXPECT_NEAR (toDb (sineGain ([&t] (float x) { return t->processSample (x); }, 30.0, rate, 1.0e-2)), 0.0, 0.2);
    }
}
