#include "FilterTestSupport.h"
#include "engines/dsp/AdvancedComb.h"
#include "engines/dsp/CombResonator.h"
#include "engines/dsp/FilterEngine.h"
#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

/** The frequency of the largest spectral value within +-4 % of around, to 0.25 Hz. */
double peakNear (const std::vector<double>& h, double around)
{
    double best = 0.0, bestF = around;
    for (double f = around * 0.96; f <= around * 1.04; f += 0.25)
        if (const double m = magnitudeAt (h, f, rate); m > best)
        {
            best = m;
            bestF = f;
        }
    return bestF;
}

double rmsOfOutput (FilterTopology& t, int samples, float amplitude, int seed)
{
    juce::Random random (seed);
    double sum = 0.0;
    for (int n = 0; n < samples; ++n)
        sum += std::pow (t.processSample (amplitude * (random.nextFloat() * 2.0f - 1.0f)), 2.0);
    return std::sqrt (sum / samples);
}
}

// The resonator rings at its pitch and the harmonics of it: spectral peaks at k x f0.
// The loop's phase is compensated at the pitch itself; the DC blocker's phase lead falls
// with frequency, so at low pitches the upper peaks sit slightly flat.
TEST (CombResonator, SpectralPeaksAtMultiplesOfThePitch)
{
    for (float pitch : { 220.0f, 440.0f, 1000.0f })
    {
        auto t = makeConfigured (Topology::combResonator, rate, 1, pitch, 19.0f, 50.0f, 100.0f);
        const auto h = impulseResponse (*t, 1 << 15, 1.0e-2);
        for (int k = 1; k <= 5; ++k)
            EXPECT_NEAR (peakNear (h, k * pitch) / (k * pitch), 1.0, k == 1 ? 0.003 : 6.0 / pitch) << "pitch " << pitch << " harmonic " << k;
    }
}

// Res 0.1 .. 20 gives feedback 0 .. 0.999; Drive spreads the input gain 0.1 .. 10 (unity
// at 50 %) and Brightness the damping 20 Hz .. 20 kHz over the whole travel.
TEST (CombResonator, KnobValues)
{
    struct Case { float res, drive, brightness; float feedback, gain, damping; };
    for (const auto& c : { Case { 0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 20.0f }, Case { 20.0f, 100.0f, 100.0f, 0.999f, 10.0f, 20000.0f },
                           Case { 10.05f, 50.0f, 50.0f, 0.4995f, 1.0f, 632.456f }, Case { 1.0f, 25.0f, 10.0f, 0.04518f, 0.316228f, 39.905f } })
    {
        auto t = makeConfigured (Topology::combResonator, rate, 1, 440.0f, c.res, c.drive, c.brightness);
        auto& comb = dynamic_cast<CombResonator&> (*t);
        EXPECT_NEAR (comb.getFeedback(), c.feedback, 1.0e-4f) << c.res;
        EXPECT_NEAR (comb.getInputGain(), c.gain, 1.0e-4f * c.gain) << c.drive;
        EXPECT_NEAR (comb.getDampingCutoff(), c.damping, 1.0e-3f * c.damping) << c.brightness;
    }
}

// Through the engine the resonator rings at the cutoff the engine sends it, and follows
// it when the knob moves. The engine's setTargetPitch has no say: the knob is the pitch.
TEST (CombResonator, FollowsThePitchTheEngineGivesIt)
{
    FilterEngine engine;
    engine.prepare ({ rate, 512, 2 });
    engine.setFilterMode (FilterMode::lowPass);
    engine.setResonance (19.0f);
    engine.setDrive (50.0f);
    engine.setOrder (100.0f);
    engine.setType (Topology::combResonator);
    engine.prepareIncoming (Topology::combResonator);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto run = [&] (bool impulse)
    {
        buffer.clear();
        if (impulse)
            buffer.setSample (0, 0, 1.0e-2f);
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    };

    for (float pitch : { 330.0f, 660.0f, 345.0f })
    {
        engine.setCutoff (pitch);
        engine.setTargetPitch (1000.0f);
        engine.snapSmoothers();
        for (int i = 0; i < 200; ++i)   // the swap, then the last ring dies away
            run (false);

        std::vector<double> h;
        for (int i = 0; i < 64; ++i)
        {
            run (i == 0);
            for (int n = 0; n < 512; ++n)
                h.push_back (buffer.getSample (0, n) / 1.0e-2);
        }
        EXPECT_EQ (engine.getCurrentTopologyIndex(), 9);
        EXPECT_NEAR (peakNear (h, pitch) / pitch, 1.0, 0.003) << pitch;
    }
}

// A glide of less than 6 % keeps the ring; a jump clears it, so it starts from silence.
TEST (CombResonator, GlidesKeepRingingAndJumpsStartFromSilence)
{
    const auto ringAfter = [] (float newPitch)
    {
        auto t = makeConfigured (Topology::combResonator, rate, 1, 440.0f, 19.0f, 50.0f, 100.0f);
        t->processSample (1.0f);
        for (int n = 0; n < 2000; ++n)
            t->processSample (0.0f);
        t->setTargetPitch (newPitch);
        double sum = 0.0;
        for (int n = 0; n < 400; ++n)
            sum += std::abs (t->processSample (0.0f));
        return sum;
    };

    EXPECT_GT (ringAfter (460.0f), 1.0);    // ratio 0.957
    EXPECT_LT (ringAfter (500.0f), 1.0e-3); // ratio 0.88
}

// Tuning 0..10 spans MIDI notes 24..108: 5 gives note 66 (440 x 2^(-3/12)), 0 gives 32.7 Hz.
// Tone sets the feedback amount (cubic, 0.99 at 100 %), limited by the loop filter's
// resonant peak (Q = Shape: 1.155 at Q 1, 2.066 at Q 2); no feedback in a flat shelf.
TEST (AdvancedComb, TuningAndFeedbackAtTheKnobValues)
{
    struct Tuning { float knob; double hz; };
    for (const auto& c : { Tuning { 5.0f, 440.0 * std::pow (2.0, -3.0 / 12.0) }, Tuning { 0.0f, 32.7032 }, Tuning { 10.0f, 4186.01 } })
    {
        auto t = makeConfigured (Topology::advancedComb, rate, 1, 2000.0f, 66.0f, 1.0f, c.knob);
        EXPECT_NEAR (dynamic_cast<AdvancedComb&> (*t).getLoop().getPitch(), c.hz, 1.0e-3 * c.hz) << c.knob;
    }

    struct Feedback { int mode; float tone, third; float amount, feedback; };
    for (const auto& c : { Feedback { 1, 0.0f, 1.0f, 0.0f, 0.0f }, Feedback { 1, 100.0f, 1.0f, 0.99f, 0.857365f },
                           Feedback { 1, 100.0f, 2.0f, 0.99f, 0.479282f }, Feedback { 1, 50.0f, 0.5f, 0.12375f, 0.12375f },
                           Feedback { 5, 100.0f, 0.0f, 0.99f, 0.0f } })
    {
        auto t = makeConfigured (Topology::advancedComb, rate, c.mode, 2000.0f, c.tone, c.third, 5.0f);
        auto& comb = dynamic_cast<AdvancedComb&> (*t);
        EXPECT_NEAR (comb.getFeedbackAmount(), c.amount, 1.0e-5f) << c.tone;
        EXPECT_NEAR (comb.getFeedback(), c.feedback, 1.0e-5f) << c.tone << " " << c.third;
        if (c.mode == 5)
        {
            EXPECT_FLOAT_EQ (comb.getShelfGain(), 1.0f);
            EXPECT_FLOAT_EQ (comb.getDamping(), 0.0f);
        }
    }

    // With an open loop filter it rings at its pitch and the harmonics.
    auto t = makeConfigured (Topology::advancedComb, rate, 1, 20000.0f, 100.0f, 1.0f, 5.0f);
    const auto h = impulseResponse (*t, 1 << 15, 1.0e-2);
    const double f0 = dynamic_cast<AdvancedComb&> (*t).getLoop().getPitch();
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR (peakNear (h, k * f0) / (k * f0), 1.0, k == 1 ? 0.005 : 0.02) << "harmonic " << k;
}

// Cuts in the shelf modes (and every Tone and Shape in the others) never make the loop
// unstable: after the input stops, the ring dies away.
TEST (AdvancedComb, NoSettingKeepsRingingOnItsOwn)
{
    struct Case { int mode; float third; };
    std::vector<Case> cases;
    for (int mode : { 5, 6, 7 })
        for (float boost : { -24.0f, -6.0f, -0.5f, -0.01f, 0.01f, 3.0f, 24.0f })
            cases.push_back ({ mode, boost });
    for (int mode : { 1, 2, 3, 4 })
        for (float shape : { 0.01f, 0.3f, 1.0f, 10.0f })
            cases.push_back ({ mode, shape });

    for (const auto& c : cases)
        for (float cutoff : { 100.0f, 1000.0f, 8000.0f })
            for (float tuning : { 0.0f, 5.0f, 9.0f })
            {
                auto t = makeConfigured (Topology::advancedComb, rate, c.mode, cutoff, 100.0f, c.third, tuning);
 const double driven = rmsOfOutput (*t, 24000, 0.8f, 11);
                for (int n = 0; n < 24000; ++n)
                    t->processSample (0.0f);
                const double early = rmsOfOutput (*t, 4800, 0.0f, 0);
                for (int n = 0; n < 62400; ++n)
                    t->processSample (0.0f);
                const double late = rmsOfOutput (*t, 4800, 0.0f, 0);
                EXPECT_TRUE (std::isfinite (driven));
                EXPECT_TRUE (late < 0.9 * early || late < 1.0e-6) << early << " then " << late << ": mode " << c.mode << " third knob " << c.third << " cutoff " << cutoff << " tuning " << tuning;
            }
}
