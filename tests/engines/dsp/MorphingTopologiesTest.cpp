#include "FilterTestSupport.h"
#include "engines/dsp/MetamorphFilter.h"
#include "engines/dsp/MorphFilter.h"
#include "engines/dsp/SoftClip.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

double gainOf (FilterTopology& t, double hz)
{
    return sineGain ([&t] (float x) { return t.processSample (x); }, hz, rate, 0.1, 9600, 9600);
}
}

// The morph mix at its sample points: dry, LP, BP, HP, low shelf, peak, high shelf.
TEST (MorphMix, WeightsAtTheSamplePoints)
{
    struct Case { int mode; float morph; double w[7]; };
    const Case cases[] {
        { 9, 0.0f, { 0, 1, 0, 0, 0, 0, 0 } },       { 9, 0.5f, { 0, 0.5, 1, 0.5, 0, 0, 0 } },
        { 9, 1.0f, { 0, 0, 0, 1, 0, 0, 0 } },       { 10, 0.25f, { 0, 0.5, 0, 1, 0, 0, 0 } },
        { 10, 0.5f, { 0, 1, 0, 1, 0, 0, 0 } },      { 10, 0.0f, { 0, 0, 0, 1, 0, 0, 0 } },
        { 10, 1.0f, { 0, 1, 0, 0, 0, 0, 0 } },      { 11, 0.0f, { 1, 0, 0, 0, 1, 0, 0 } },
        { 11, 0.5f, { 1, 0, 0, 0, 0, 1, 0 } },      { 11, 0.75f, { 1, 0, 0, 0, 0, 0.5, 0.5 } },
        { 11, 1.0f, { 1, 0, 0, 0, 0, 0, 1 } },      { 3, 0.3f, { 0, 0, 1, 0, 0, 0, 0 } },
        { 12, 0.3f, { 0, 1, 0, 0, 0, 0, 0 } },      { 9, 2.0f, { 0, 0, 0, 1, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        double w[ModeMix::count];
        computeMorphMix (c.mode, c.morph, w);
        for (int i = 0; i < ModeMix::count; ++i)
            EXPECT_NEAR (w[i], c.w[i], 2.0e-3) << "mode " << c.mode << " morph " << c.morph << " weight " << i;
    }
}

// Morph 50 % in mode 9 passes a sine at the cutoff at unity (the band-pass is normalised),
// and the curve shows that too; low-pass at 0 %, high-pass at 100 %.
TEST (MorphFilter, BandPassUnityAtTheCutoffAndTheMorphSweep)
{
    for (float resonance : { 0.707f, 4.0f })
    {
        auto t = makeConfigured (Topology::morph, rate, 9, 1500.0f, resonance, 50.0f, 12.0f);
        EXPECT_NEAR (toDb (gainOf (*t, 1500.0)), 0.0, 0.1) << resonance;
        EXPECT_NEAR (t->getMagnitudeForFrequency (1500.0f, (float) rate), 1.0f, 0.01f) << resonance;
    }

    auto lowPass = makeConfigured (Topology::morph, rate, 9, 1500.0f, 0.707f, 0.0f, 24.0f);
    auto highPass = makeConfigured (Topology::morph, rate, 9, 1500.0f, 0.707f, 100.0f, 24.0f);
    EXPECT_NEAR (gainOf (*lowPass, 100.0), 1.0, 0.01);
    EXPECT_LT (gainOf (*lowPass, 12000.0), 0.01);
    EXPECT_LT (gainOf (*highPass, 100.0), 0.01);
    EXPECT_NEAR (gainOf (*highPass, 12000.0), 1.0, 0.02);
}

// The stage layout: slope 18 dB gives two stages, the second half-weighted; 96 dB eight.
// In the shelf group the morph knob also tightens the shelves over its whole travel.
TEST (MorphFilter, StagesAndShelfDamping)
{
    auto eighteen = makeConfigured (Topology::morph, rate, 1, 1000.0f, 0.707f, 0.0f, 18.0f);
    EXPECT_EQ (dynamic_cast<MorphFilter&> (*eighteen).getActiveStages(), 2);
    auto ninetySix = makeConfigured (Topology::metamorph, rate, 9, 1000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_EQ (dynamic_cast<MetamorphFilter&> (*ninetySix).getActiveStages(), 8);

    for (auto [morph, damping] : { std::pair { 0.0f, 0.707f }, { 50.0f, 0.507f }, { 100.0f, 0.307f } })
    {
        auto t = makeConfigured (Topology::morph, rate, 5, 1000.0f, 6.0f, morph, 12.0f);
        EXPECT_NEAR (dynamic_cast<MorphFilter&> (*t).getDamping (0), damping, 1.0e-4f) << morph;
    }

    // A low shelf of +6 dB: the boost below the cutoff, unity above.
    auto shelf = makeConfigured (Topology::morph, rate, 5, 1000.0f, 6.0f, 0.0f, 36.0f);
    EXPECT_NEAR (toDb (gainOf (*shelf, 20.0)), 6.0, 0.2);
    EXPECT_NEAR (toDb (gainOf (*shelf, 18000.0)), 0.0, 0.2);
}

// The morph follows the cutoff's place on the mel axis: 0 at 20 Hz, 1 at 20 kHz; in mode 9
// a low cutoff plays a low-pass and a high one a high-pass.
TEST (MetamorphFilter, MorphFollowsTheCutoff)
{
    const auto morphAt = [] (float cutoff)
    {
        auto t = makeConfigured (Topology::metamorph, rate, 9, cutoff, 0.707f, 0.0f, 12.0f);
        return dynamic_cast<MetamorphFilter&> (*t).getMorphPosition();
    };
    EXPECT_FLOAT_EQ (morphAt (20.0f), 0.0f);
    EXPECT_FLOAT_EQ (morphAt (20000.0f), 1.0f);
    EXPECT_NEAR (melPositionOfCutoff (800.0f), 0.5f, 0.01f);
    EXPECT_NEAR (morphAt (800.0f), 0.5f, 0.02f);

    auto low = makeConfigured (Topology::metamorph, rate, 9, 100.0f, 0.707f, 0.0f, 24.0f);
    auto high = makeConfigured (Topology::metamorph, rate, 9, 10000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_NEAR (gainOf (*low, 30.0), 1.0, 0.1);   // a touch of band-pass already at 100 Hz
    EXPECT_LT (gainOf (*low, 2000.0), 0.01);
    EXPECT_LT (gainOf (*high, 1000.0), 0.01);
    EXPECT_NEAR (gainOf (*high, 20000.0), 1.0, 0.1);
}

// No clipper at drive 0 (the output is linear in the input); at 100 % the pre-gain is 4
// and the make-up brings a full-scale sample back to 1.0, without folding back above it.
TEST (MetamorphFilter, DriveClipper)
{
    auto clean = makeConfigured (Topology::metamorph, rate, 1, 5000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_FLOAT_EQ (dynamic_cast<MetamorphFilter&> (*clean).getDriveAmount(), 0.0f);
    auto reference = makeConfigured (Topology::metamorph, rate, 1, 5000.0f, 0.707f, 0.0f, 12.0f);
    for (int n = 0; n < 500; ++n)
    {
        const float x = (float) std::sin (0.05 * n);
        ASSERT_NEAR (clean->processSample (0.9f * x), 9.0f * reference->processSample (0.1f * x), 1.0e-5f);
    }

    auto driven = makeConfigured (Topology::metamorph, rate, 1, 5000.0f, 0.707f, 100.0f, 12.0f);
    auto& m = dynamic_cast<MetamorphFilter&> (*driven);
    EXPECT_FLOAT_EQ (m.getPreGain(), 4.0f);
    EXPECT_NEAR (risingClip (m.getPreGain()) * m.getMakeUpGain(), 1.0f, 1.0e-6f);
    EXPECT_GT (gainOf (*driven, 200.0), 1.5);   // quiet signals are pushed up by the drive
}
