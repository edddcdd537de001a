#include "FilterTestSupport.h"
#include "engines/dsp/Korg35Filter.h"
#include "engines/dsp/SallenKeyFilter.h"
#include "engines/dsp/SoftClip.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

double gainOf (FilterTopology& t, double hz, double amplitude = 1.0e-2)
{
    return sineGain ([&t] (float x) { return t.processSample (x); }, hz, rate, amplitude, 9600, 9600);
}
}

// Feedback from the resonance (K = 2 r up to 1.98) and drive from 0.5 to 20 spread
// evenly in decibels over the knob; quiet signals keep their level at any drive, and
// the peak at the cutoff is Q = 1 / (2 - K).
TEST (Korg35Filter, FeedbackDriveAndGainsAtTheKnobValues)
{
    struct Case { float resonance, drive; double K, D; };
    for (const auto& c : { Case { 1.0f, 0.0f, 1.98, 0.5 }, Case { 0.5f, 50.0f, 1.0, std::sqrt (10.0) },
                           Case { 0.707f, 100.0f, 1.414, 20.0 }, Case { 0.0f, 25.0f, 0.0, 0.5 * std::pow (40.0, 0.25) } })
    {
        auto t = makeConfigured (Topology::korg35, rate, 1, 1000.0f, c.resonance, c.drive, 12.0f);
        auto& k = dynamic_cast<Korg35Filter&> (*t);
        EXPECT_NEAR (k.getFeedback(), c.K, 1.0e-6) << c.resonance;
        EXPECT_NEAR (k.getDriveGain(), c.D, 1.0e-4 * c.D) << c.drive;

        EXPECT_NEAR (toDb (gainOf (*t, 30.0)), 0.0, 0.1) << c.resonance << " " << c.drive;
        EXPECT_NEAR (toDb (gainOf (*t, 1000.0, 1.0e-3)), toDb (1.0 / (2.0 - c.K)), 0.2) << c.resonance << " " << c.drive;
    }
}

TEST (Korg35Filter, SoundsTheSameInEveryModeAndSaturatesLoudSignals)
{
    auto reference = makeConfigured (Topology::korg35, rate, 1, 800.0f, 0.9f, 40.0f, 12.0f);
    juce::Random random (5);
    std::vector<float> noise (3000);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;
    std::vector<float> expected;
    for (auto x : noise)
        expected.push_back (reference->processSample (x));

    for (int mode : { 2, 3, 4, 5, 6, 7, 9, 10, 11 })
    {
        auto t = makeConfigured (Topology::korg35, rate, mode, 800.0f, 0.9f, 40.0f, 12.0f);
        for (size_t n = 0; n < noise.size(); ++n)
            ASSERT_EQ (t->processSample (noise[n]), expected[n]) << mode;
    }

    // Full drive: a full-scale sine is compressed, not folded back to silence.
    auto driven = makeConfigured (Topology::korg35, rate, 1, 5000.0f, 0.5f, 100.0f, 12.0f);
    const double loud = gainOf (*driven, 200.0, 1.0), quiet = gainOf (*driven, 200.0, 0.01);
    EXPECT_LT (loud, 0.5 * quiet);
    EXPECT_GT (loud, 0.05);
}

// k = 3 - 1 / max (r, 0.5), at most 2.95; drive and saturation gains 1 + 0.09 x knob.
TEST (SallenKeyFilter, FeedbackAndGainsAtTheKnobValues)
{
    struct Case { float resonance, drive, saturation; double k, D, S; };
    for (const auto& c : { Case { 0.5f, 0.0f, 0.0f, 1.0, 1.0, 1.0 }, Case { 0.1f, 50.0f, 50.0f, 1.0, 5.5, 5.5 },
                           Case { 10.0f, 100.0f, 100.0f, 2.9, 10.0, 10.0 }, Case { 2.0f, 0.0f, 0.0f, 2.5, 1.0, 1.0 } })
    {
        auto t = makeConfigured (Topology::sallenKey, rate, 1, 1000.0f, c.resonance, c.drive, c.saturation);
        auto& sk = dynamic_cast<SallenKeyFilter&> (*t);
        EXPECT_NEAR (sk.getFeedback(), c.k, 1.0e-6) << c.resonance;
        EXPECT_NEAR (sk.getDriveGain(), c.D, 1.0e-5) << c.drive;
        EXPECT_NEAR (sk.getSaturationGain(), c.S, 1.0e-5) << c.saturation;
    }
}

// Without drive the response does not depend on the level (what the curve shows is what
// plays): at the cutoff the low-pass peaks at Q = 1 / (3 - k), for a quiet signal and, at
// moderate resonance, for a full-scale one (stronger resonance is tamed by the feedback
// clipper at high levels).
TEST (SallenKeyFilter, WithoutDriveTheLevelDoesNotChangeTheResponse)
{
    for (float resonance : { 0.707f, 2.0f })
    {
        auto t = makeConfigured (Topology::sallenKey, rate, 1, 1000.0f, resonance, 0.0f, 0.0f);
        const double q = 3.0 - dynamic_cast<SallenKeyFilter&> (*t).getFeedback();
        EXPECT_NEAR (toDb (gainOf (*t, 1000.0, 1.0e-3)), toDb (1.0 / q), 0.1) << resonance;
        if (resonance < 1.0f)
            EXPECT_NEAR (toDb (gainOf (*t, 1000.0, 0.7)), toDb (1.0 / q), 0.7) << resonance;
    }

    // With drive a loud input opens the resonance further.
    auto driven = makeConfigured (Topology::sallenKey, rate, 1, 1000.0f, 0.707f, 100.0f, 0.0f);
    EXPECT_GT (gainOf (*driven, 1000.0, 0.7), 1.2 * gainOf (*driven, 1000.0, 1.0e-3));
}

// Shelf modes: Boost sets the shelf in dB (cut as well as boost); Boost 0 passes the
// waveshaped input unchanged; a second prepare keeps the mode.
TEST (SallenKeyFilter, ShelvesFollowTheBoostAndPrepareKeepsTheMode)
{
    for (float boost : { 6.0f, -9.0f })
    {
        auto t = makeConfigured (Topology::sallenKey, rate, 5, 1000.0f, boost, 0.0f, 0.0f);
        EXPECT_NEAR (toDb (gainOf (*t, 20.0)), boost, 0.2) << boost;
        EXPECT_NEAR (toDb (gainOf (*t, 15000.0)), 0.0, 0.2) << boost;
    }

    auto flat = makeConfigured (Topology::sallenKey, rate, 5, 1000.0f, 0.0f, 0.0f, 0.0f);
    for (float x : { 0.1f, -0.5f, 0.9f, 1.7f })
        EXPECT_FLOAT_EQ (flat->processSample (x), softSaturate (x));

    auto t = makeConfigured (Topology::sallenKey, rate, 2, 1000.0f, 0.707f, 0.0f, 0.0f);
    t->prepare ({ rate, 512, 2 });
    EXPECT_LT (gainOf (*t, 50.0), 0.01);   // still a high-pass
}
