/*
 * Drives the newer filter topologies with hostile and ordinary signals and checks what comes out.
 * Three tests share one topology list: two run single filters sample by sample through extreme
 * knobs, bad samples and silence, and one runs the whole engine in blocks to look for subnormal
 * output. The last test has its own table of settings and compares each filter's calculated
 * magnitude curve with the spectrum of its impulse response. Filters keep state between samples,
 * so each setting starts with a newly built one.
 */
#include "FilterTestSupport.h"
#include "engines/dsp/FilterEngine.h"
#include <gtest/gtest.h>

using namespace filtertest;

/*  The ladders, Korg35, Sallen-Key, combs and morphing cascades: what every topology must
    survive, and their response curves against the measured small-signal response. */
namespace
{
constexpr double rate = 48000.0;
// A topology added here joins the first three tests; the response curve test needs rows of its
// own.
const Topology::Index newTopologies[] { Topology::oberheim, Topology::korg35, Topology::sallenKey, Topology::combResonator,
                                        Topology::advancedComb, Topology::ladder, Topology::modernLadder,
                                        Topology::metamorph, Topology::morph };

juce::String nameOf (int index) { return topologyTable[(size_t) index].className; }

/** Knob values at both ends of every knob's range (and beyond), in both descriptor sets. */
std::vector<std::array<float, 4>> extremeKnobs (const FilterTopology& t, bool shelf)
{
    // Gives 19 settings: 16 corners, two far outside the ranges and one all zero.
    std::vector<std::array<float, 4>> settings;
    for (int corner = 0; corner < 16; ++corner)
    {
        std::array<float, 4> knobs {};
        for (int k = 0; k < 4; ++k)
        {
            const auto& info = t.getParamInfo (shelf, k);
            // Bit k of corner picks the end for knob k. Corner 5 is binary 0101, so knobs 0 and 2
            // sit at their maximum and knobs 1 and 3 at their minimum.
            knobs[(size_t) k] = (corner >> k) & 1 ? info.maxValue : info.minValue;
        }
        settings.push_back (knobs);
    }
    settings.push_back ({ 1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f });
    settings.push_back ({ -1.0e6f, -1.0e6f, -1.0e6f, -1.0e6f });
    // Zero lies below the minimum of knobs such as Cutoff (20) and Res (0.01), where a division by
    // the raw value would blow up.
    settings.push_back ({ 0.0f, 0.0f, 0.0f, 0.0f });
    return settings;
}
}

// Impulses, full-scale noise, silence and a bad sample at every corner of the knobs in
// every mode: output always finite and bounded, silence after silence, and the bad
// sample leaves nothing behind (the filter still filters afterwards).
TEST (NewTopologies, StayFiniteAndBoundedAtExtremeKnobsInEveryMode)
{
    for (auto index : newTopologies)
        for (int mode : { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 })
        {
            // Used only to read the knob ranges; the audio goes through a new filter for each
            // setting.
            auto probe = createTopology (index);
            for (const auto& knobs : extremeKnobs (*probe, FilterMode::usesShelfSet (mode)))
            {
                auto t = makeConfigured (index, rate, mode, knobs[0], knobs[1], knobs[2], knobs[3]);
                // The fixed seed gives every setting the same noise, so a failure at sample n can
                // be repeated.
                juce::Random random (7);
                float peak = 0.0f;

                for (int n = 0; n < 6000; ++n)
                {
                    // Unit impulses at samples 0, 1000 and 2000 with silence between them, then
                    // 3000 samples of noise between -1 and 1.
                    const float x = n < 3000 ? (n % 1000 == 0 ? 1.0f : 0.0f) : random.nextFloat() * 2.0f - 1.0f;
                    const float y = t->processSample (x);
                    // This has to come before the peak update: std::max (peak, NaN) returns peak,
                    // so a NaN would not show in the level check.
                    ASSERT_TRUE (std::isfinite (y)) << nameOf (index) << " mode " << mode << " knobs " << knobs[0] << ", "
                                                    << knobs[1] << ", " << knobs[2] << ", " << knobs[3] << " at " << n;
                    peak = std::max (peak, std::abs (y));
                }
                // The two settings at plus and minus 1.0e6 skip the level limit and need only stay
                // finite. The all-zero setting is held to it.
                if (std::abs (knobs[0]) < 1.0e6f)   // within the knobs' ranges: also a sane level
                    EXPECT_LT (peak, 1000.0f) << nameOf (index) << " mode " << mode << " knobs " << knobs[0] << ", " << knobs[1]
                                          << ", " << knobs[2] << ", " << knobs[3];

                // The last value is finite, but doubling or squaring it overflows a float. All
                // three go through the same filter in turn, with no reset between them.
                for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0e38f })
                {
                    EXPECT_TRUE (std::isfinite (t->processSample (bad))) << nameOf (index) << " mode " << mode;
                    for (int n = 0; n < 200; ++n)
                        ASSERT_TRUE (std::isfinite (t->processSample (n % 50 == 0 ? 0.5f : 0.0f))) << nameOf (index) << " mode " << mode;
                }
            }
        }
}

TEST (NewTopologies, SilenceStaysSilentAndABadSampleIsForgotten)
{
    for (auto index : newTopologies)
        for (int mode : { 1, 3, 5, 9 })
        {
            // The values are positional, so their meaning follows the topology and the knob set:
            // the fourth, 24, is Slope for a ladder in the normal set but Shape in its shelf set.
            auto t = makeConfigured (index, rate, mode, 800.0f, 2.0f, 30.0f, 24.0f);
            float loudest = 0.0f;
            for (int n = 0; n < 4000; ++n)
                loudest = std::max (loudest, std::abs (t->processSample (0.0f)));
            EXPECT_LT (loudest, 1.0e-4f) << nameOf (index) << " mode " << mode;   // at most the ladders' seed noise

            t->processSample (std::numeric_limits<float>::quiet_NaN());
            // One second of silence at 48 kHz lets any ringing die away before the single sample
            // checked below.
            for (int n = 0; n < 48000; ++n)
                t->processSample (0.0f);
            EXPECT_LT (std::abs (t->processSample (0.0f)), 1.0e-4f) << nameOf (index) << " mode " << mode;

            // Still a working filter: a tone at the cutoff comes through.
            double energy = 0.0;
            // The tone lasts 0.2 s, or 160 cycles. Its own energy is about 9600 * 0.3 * 0.3 / 2 =
            // 432, so the limit of 1.0 allows a loss of roughly 26 dB but not a muted filter.
            for (int n = 0; n < 9600; ++n)
                energy += std::pow (t->processSample (0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 800.0 * n / rate)), 2.0);
            EXPECT_GT (energy, 1.0) << nameOf (index) << " mode " << mode;
        }
}

// In silence after a loud ring the states decay into zeros, never into subnormal numbers.
TEST (NewTopologies, NoDenormalsAfterLongSilenceInTheEngine)
{
    for (auto index : newTopologies)
    {
        FilterEngine engine;
        engine.setFilterMode (FilterMode::lowPass);
        engine.setResonance (5.0f);
        engine.setOrder (48.0f);
        engine.prepare ({ rate, 256, 2 });
        engine.setType (index);
        engine.prepareIncoming (index);

        std::vector<float> buffer (256, 0.0f);
        buffer[0] = 1.0f;
        int subnormals = 0;
        // 48000 * 20 / 256 is 3750 blocks, exactly 20 seconds.
        for (int block = 0; block < (int) rate * 20 / 256; ++block)
        {
            engine.processMono (buffer.data(), 256);
            // Subnormals are non-zero floats below about 1.2e-38, which many processors handle far
            // more slowly than normal numbers.
            for (auto x : buffer)
                subnormals += isSubnormal (x) ? 1 : 0;
            // processMono works in place, so without this the output would be fed back in as the
            // next block's input.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }

        EXPECT_EQ (subnormals, 0) << nameOf (index);
        EXPECT_LT (std::abs (buffer[255]), 1.0e-4f) << nameOf (index);
    }
}

// The response curve draws what is heard: against the measured response of a quiet
// impulse (loud enough to stand above the ladders' seed noise), within 0.25 dB wherever the curve is above -50 dB.
TEST (NewTopologies, ResponseCurveMatchesTheMeasuredSmallSignalResponse)
{
    // p2 to p4 are knobs 1 to 3 in the order of the topology's active set. For advancedComb in
    // mode 5, the values 80, -6 and 6 are Tone, Boost and Tuning.
    struct Case { Topology::Index index; int mode; float cutoff, p2, p3, p4; };
    using namespace Topology;
    const Case cases[] {
        { ladder, 1, 1000.0f, 0.707f, 0.0f, 48.0f }, { ladder, 1, 2000.0f, 8.0f, 0.0f, 30.0f }, { ladder, 2, 800.0f, 3.0f, 0.0f, 48.0f },
        { ladder, 3, 1500.0f, 5.0f, 20.0f, 48.0f }, { ladder, 2, 1500.0f, 1.0f, 0.0f, 24.0f }, { ladder, 5, 1000.0f, 6.0f, 50.0f, 50.0f },
        { ladder, 6, 3000.0f, -9.0f, 0.0f, 100.0f }, { ladder, 7, 2000.0f, 9.0f, 10.0f, 20.0f }, { ladder, 4, 2000.0f, 2.0f, 0.0f, 48.0f },
        { modernLadder, 1, 1000.0f, 9.0f, 0.0f, 42.0f }, { modernLadder, 3, 1500.0f, 4.0f, 0.0f, 18.0f }, { modernLadder, 5, 1000.0f, -8.0f, 30.0f, 0.0f },
        { oberheim, 1, 1000.0f, 0.707f, 0.0f, 12.0f }, { oberheim, 1, 1500.0f, 6.0f, 0.0f, 42.0f }, { oberheim, 2, 1500.0f, 3.0f, 0.0f, 24.0f },
        { oberheim, 3, 1500.0f, 2.0f, 0.0f, 36.0f }, { oberheim, 4, 1500.0f, 2.0f, 0.0f, 24.0f }, { oberheim, 7, 2000.0f, -9.0f, 0.0f, 24.0f },
        { oberheim, 5, 1000.0f, 9.0f, 0.0f, 60.0f }, { oberheim, 11, 1000.0f, 6.0f, 0.0f, 24.0f }, { oberheim, 9, 1000.0f, 2.0f, 0.0f, 96.0f },
        { korg35, 1, 1000.0f, 0.707f, 0.0f, 12.0f }, { korg35, 1, 2500.0f, 0.9f, 60.0f, 12.0f }, { korg35, 1, 500.0f, 0.2f, 100.0f, 12.0f },
        { sallenKey, 1, 1000.0f, 0.707f, 0.0f, 0.0f }, { sallenKey, 2, 1500.0f, 3.0f, 0.0f, 0.0f }, { sallenKey, 3, 1500.0f, 5.0f, 0.0f, 0.0f },
        { sallenKey, 4, 1500.0f, 1.0f, 0.0f, 0.0f }, { sallenKey, 9, 1500.0f, 2.0f, 0.0f, 0.0f }, { sallenKey, 5, 1000.0f, 6.0f, 50.0f, 0.0f },
        { sallenKey, 7, 2000.0f, -9.0f, 20.0f, 0.0f },
        { combResonator, 1, 440.0f, 15.0f, 50.0f, 100.0f }, { combResonator, 1, 1000.0f, 10.0f, 20.0f, 60.0f },
        { advancedComb, 1, 2000.0f, 70.0f, 1.0f, 5.0f }, { advancedComb, 3, 3000.0f, 90.0f, 3.0f, 4.0f }, { advancedComb, 5, 1000.0f, 80.0f, -6.0f, 6.0f },
        { morph, 9, 1500.0f, 2.0f, 50.0f, 24.0f }, { morph, 10, 1500.0f, 1.0f, 30.0f, 36.0f }, { morph, 11, 1500.0f, 6.0f, 70.0f, 30.0f },
        { morph, 3, 1500.0f, 4.0f, 0.0f, 12.0f }, { morph, 7, 1500.0f, -9.0f, 20.0f, 12.0f },
        { metamorph, 9, 800.0f, 2.0f, 0.0f, 24.0f }, { metamorph, 9, 4000.0f, 2.0f, 0.0f, 18.0f }, { metamorph, 11, 1500.0f, 6.0f, 40.0f, 36.0f },
        { metamorph, 7, 1500.0f, 9.0f, 30.0f, 12.0f }, { metamorph, 3, 1500.0f, 4.0f, 0.0f, 12.0f },
    };

    for (const auto& c : cases)
    {
        auto t = makeConfigured (c.index, rate, c.mode, c.cutoff, c.p2, c.p3, c.p4);
        // 1 << 15 is 32768 samples, about 0.68 s at 48 kHz, which leaves resonant settings time to
        // decay. A response cut off early would measure resonant peaks too low.
        const auto h = impulseResponse (*t, 1 << 15, 1.0e-2);

        // Spans both sides of the cutoffs in the table, which run from 440 to 4000 Hz, and stays
        // well under the 24 kHz Nyquist limit.
        for (double f : { 100.0, 400.0, 900.0, 1500.0, 2300.0, 4000.0, 9000.0 })
        {
            const double curve = t->getMagnitudeForFrequency ((float) f, (float) rate);
            const bool comb = c.index == Topology::combResonator || c.index == Topology::advancedComb;   // its notches are too sharp to compare
            // The calculated curve decides which points count: one at -40 dB is compared for a
            // ladder but skipped for a comb. Deep down, tiny absolute errors become large in dB;
            // at -50 dB the magnitude is about 0.003, and 0.25 dB of that is only about 0.0001.
            if (toDb (curve) < (comb ? -15.0 : -50.0))
                continue;
            EXPECT_NEAR (toDb (magnitudeAt (h, f, rate)), toDb (curve), 0.25)
                << nameOf (c.index) << " mode " << c.mode << " knobs " << c.cutoff << ", " << c.p2 << ", " << c.p3 << ", " << c.p4
                << " at " << f;
        }
    }
}
