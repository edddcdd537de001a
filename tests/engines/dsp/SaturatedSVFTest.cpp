#include "FilterTestSupport.h"
#include "engines/dsp/SaturatedSVF.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

SaturatedSVF& analog (std::unique_ptr<FilterTopology>& t) { return dynamic_cast<SaturatedSVF&> (*t); }

/** The linear equivalent's stage Q: the Butterworth section Q times the n-th root of the
    cascade's resonance gain 10^((3r - 3)/20), read on a 256-step grid over 0.1..20. */
double expectedStageQ (int stages, int k, double resonance)
{
    const double butterworth = 1.0 / (2.0 * std::cos ((2 * k + 1) * juce::MathConstants<double>::pi / (4.0 * stages)));
    const double gain = std::pow (10.0, (3.0 * resonance - 3.0) / 20.0);
    const double column = std::round (juce::jlimit (0.0, 1.0, (gain - 0.1) / 19.9) * 255.0);
    return butterworth * std::pow (0.1 + 19.9 * column / 255.0, 1.0 / stages);
}

/** What the saturation adds to a loud sine, relative to the same instance's small-signal
    output scaled up to the same level. */
double distortionAt (float drive, double amplitude, double hz, float cutoff)
{
    auto t = makeConfigured (Topology::saturatedSVF, rate, 1, cutoff, 0.707f, drive, 12.0f);
    const auto render = [&t, hz] (double level)
    {
        t->reset();
        std::vector<double> y (9600);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = t->processSample ((float) (level * std::sin (juce::MathConstants<double>::twoPi * hz * (double) n / rate))) / level;
        return y;
    };

    const auto loud = render (amplitude), small = render (1.0e-4);
    double residual = 0.0, total = 0.0;
    for (size_t n = 4800; n < loud.size(); ++n)
    {
        residual += (loud[n] - small[n]) * (loud[n] - small[n]);
        total += small[n] * small[n];
    }
    return std::sqrt (residual / total);
}

}

// With a tiny signal the saturating cascade is its linear equivalent: a chain of JUCE's
// TPT state-variable filters at the cutoff times each stage's tolerance, with the stage
// Q of the Butterworth layout and the resonance. Sample by sample on noise.
TEST (SaturatedSVF, SmallSignalsMatchTheLinearStateVariableChain)
{
    using JuceType = juce::dsp::StateVariableTPTFilterType;
    constexpr double amplitude = 1.0e-4;

    for (int stages : { 1, 2, 8 })
        for (float resonance : { 0.707f, 2.0f, 5.0f })
            for (int mode : { 1, 2, 3 })
            {
                auto t = makeConfigured (Topology::saturatedSVF, rate, mode, 1500.0f, resonance, 60.0f, 12.0f * (float) stages);
                std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<double>>> chain;
                double bandPassScale = 1.0;
                for (int k = 0; k < stages; ++k)
                {
                    const double q = expectedStageQ (stages, k, resonance);
                    auto& f = *chain.emplace_back (std::make_unique<juce::dsp::StateVariableTPTFilter<double>>());
                    f.prepare ({ rate, 512, 1 });
                    f.setType (mode == 1 ? JuceType::lowpass : mode == 2 ? JuceType::highpass : JuceType::bandpass);
                    f.setCutoffFrequency (1500.0 * analog (t).getTolerance (k));
                    f.setResonance (q);
                    bandPassScale *= mode == 3 ? 1.0 / q : 1.0;   // ours is unity at the centre
                }

                juce::Random random (5);
                double worst = 0.0, peak = 0.0;
                for (int n = 0; n < 20000; ++n)
                {
                    const double x = amplitude * (random.nextDouble() * 2.0 - 1.0);
                    double expected = x;
                    for (auto& f : chain)
                        expected = f->processSample (0, expected);
                    expected *= bandPassScale;
                    worst = std::max (worst, std::abs (t->processSample ((float) x) - expected));
                    peak = std::max (peak, std::abs (expected));
                }

                EXPECT_LT (worst, 0.01 * peak) << "stages " << stages << " resonance " << resonance << " mode " << mode;
            }
}

TEST (SaturatedSVF, EachInstanceHasItsOwnToleranceWithinOnePointFivePercent)
{
    auto a = createTopology (Topology::saturatedSVF), b = createTopology (Topology::saturatedSVF);
    int differing = 0;
    for (int k = 0; k < FilterTopology::maxStages; ++k)
    {
        EXPECT_NEAR (analog (a).getTolerance (k), 1.0f, 0.015f);
        differing += analog (a).getTolerance (k) != analog (b).getTolerance (k) ? 1 : 0;
    }
    EXPECT_GT (differing, 4);
}

// Drive gain 1 at 0 % to 11 at 100 %, linear in the knob; over the whole travel a loud
// signal's saturation grows (never a stretch of knob that changes nothing).
TEST (SaturatedSVF, DriveGainSpansOneToElevenAndEveryStepAddsSaturation)
{
    double previous = -1.0;
    for (float drive = 0.0f; drive <= 100.0f; drive += 20.0f)
    {
        auto t = makeConfigured (Topology::saturatedSVF, rate, 1, 1000.0f, 0.707f, drive, 12.0f);
        EXPECT_DOUBLE_EQ (analog (t).getDriveGain(), 1.0 + 0.1 * drive);

        const double d = distortionAt (drive, 0.5, 1000.0, 1000.0f);
        EXPECT_GT (d, previous * 1.01 + 0.005) << drive;
        previous = d;
    }

    auto beyond = makeConfigured (Topology::saturatedSVF, rate, 1, 1000.0f, 0.707f, 1.0e6f, 12.0f);
    EXPECT_DOUBLE_EQ (analog (beyond).getDriveGain(), 11.0);
}

TEST (SaturatedSVF, ShelfBoostReachesTheOutputAndSilenceStaysSilent)
{
    auto shelf = makeConfigured (Topology::saturatedSVF, rate, 5, 2000.0f, 12.0f, 25.0f, 96.0f);
    EXPECT_NEAR (toDb (sineGain ([&shelf] (float x) { return shelf->processSample (x); }, 30.0, rate, 1.0e-3)), 12.0, 0.2);

    auto t = makeConfigured (Topology::saturatedSVF, rate, 1, 1000.0f, 10.0f, 100.0f, 96.0f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (t->processSample (0.0f), 0.0f);

    // Full-scale input at full resonance and drive stays bounded by the clipped integrators.
    float peak = 0.0f;
    for (int n = 0; n < 48000; ++n)
        peak = std::max (peak, std::abs (t->processSample (n % 200 < 100 ? 1.0f : -1.0f)));
    EXPECT_LT (peak, 10.0f);
    EXPECT_GT (peak, 0.01f);
}

TEST (SaturatedSVF, FastTanhIsWithinOneTenThousandth)
{
    for (double x = -8.0; x <= 8.0; x += 0.001)
        ASSERT_NEAR (SaturatedSVF::fastTanh (x), std::tanh (x), 1.0e-4) << x;
}

// A full-scale step into a fresh low-pass stage set near Nyquist, at any drive: the stage's
// solve finds its root from any start, so the output follows JUCE's linear TPT stage (same
// cutoff and Q) closely and never overshoots more than it does. Four plain Newton steps from
// a stale start used to leave the solve far from the root here, and the stage sent out
// several times full scale.
TEST (SaturatedSVF, AStepIntoAStageNearNyquistFollowsTheLinearStage)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double fraction : { 0.3, 0.4, 0.45, 0.49 })
            for (float drive : { 0.0f, 25.0f, 100.0f })
            {
                const auto cutoff = (float) (fraction * sampleRate);
                auto t = makeConfigured (Topology::saturatedSVF, sampleRate, 1, cutoff, 0.707f, drive, 12.0f);
                juce::dsp::StateVariableTPTFilter<double> linear;
                linear.prepare ({ sampleRate, 512, 1 });
                linear.setCutoffFrequency (cutoff * analog (t).getTolerance (0));
                linear.setResonance (expectedStageQ (1, 0, 0.707));

                float peak = 0.0f, last = 0.0f;
                double linearPeak = 0.0;
                for (int n = 0; n < 256; ++n)
                {
                    last = t->processSample (1.0f);
                    peak = std::max (peak, std::abs (last));
                    linearPeak = std::max (linearPeak, std::abs (linear.processSample (0, 1.0)));
                }
                const auto where = juce::String (sampleRate) + " Hz, cutoff " + juce::String (cutoff) + ", drive " + juce::String (drive);
                EXPECT_LT (peak, linearPeak + 0.05) << where;
                EXPECT_NEAR (last, 1.0f, 0.02f) << where;
            }
}

// "Analog" alone, before the engine's guard, keeps a full-scale input within +12 dBFS at every
// rate from 44.1 to 192 kHz, in every mode a state can name, at the knob corners where its
// level peaks (full drive near Nyquist reached 2.4e2; full resonance and +24 dB of boost
// lift a full-scale signal well past +12 dBFS in a linear filter), for low, mid and
// near-Nyquist sines, a square wave and noise.
TEST (SaturatedSVF, StaysWithinTwelveDbfsOnItsOwnAtEveryRate)
{
    const float twelveDbfs = std::pow (10.0f, 12.0f / 20.0f);
    const auto probe = createTopology (Topology::saturatedSVF);
    for (double sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (int mode : { 0, 1, 2, 3, 4, 5, 6, 7, 9 })
        {
            const auto& cutoffs = probe->getParamInfoForMode (mode, 0);
            const auto& second = probe->getParamInfoForMode (mode, 1);
            for (float cutoff : { 1000.0f, 15000.0f, cutoffs.maxValue })
                for (float resonance : { second.minValue, second.maxValue })
                    for (float drive : { 0.0f, 100.0f })
                        for (float slope : { 12.0f, 96.0f })
                        {
                            auto t = makeConfigured (Topology::saturatedSVF, sampleRate, mode, cutoff, resonance, drive, slope);
                            const double tones[] { 40.0, 997.0, juce::jmin (0.45 * sampleRate, 21000.0) };
                            juce::Random random (3);
                            float peak = 0.0f;
                            for (int part = 0; part < 5; ++part)
                                for (int n = 0; n < (int) (0.01 * sampleRate); ++n)
                                {
                                    const float x = part < 3 ? (float) std::sin (juce::MathConstants<double>::twoPi * tones[part] * n / sampleRate)
                                                  : part == 3 ? (n % 100 < 50 ? 1.0f : -1.0f)
                                                              : random.nextFloat() * 2.0f - 1.0f;
                                    const float y = t->processSample (x);
                                    peak = std::isfinite (y) ? std::max (peak, std::abs (y)) : HUGE_VALF;
                                }
                            ASSERT_LE (peak, twelveDbfs) << sampleRate << " Hz, mode " << mode << ", cutoff " << cutoff << ", knob 2 "
                                                         << resonance << ", drive " << drive << ", slope " << slope;
                        }
        }
}
