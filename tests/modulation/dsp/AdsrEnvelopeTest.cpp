#include "modulation/dsp/AdsrEnvelope.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

/*  The envelope on its own, against its stages written out independently: each moving stage
    is a quadratic Bezier in time from its start level to its end level, with the control point
    halfway in time; the slope places that control point. */

namespace
{
/** de Casteljau's construction of the quadratic Bezier through levels 0, c, 1 at t. */
double bezier (double t, double c)
{
    const double a = c * t, b = c + (1.0 - c) * t;
    return a + (b - a) * t;
}

/** The t in 0..1 at which that Bezier reaches `level` (the root of a quadratic). */
double bezierInverse (double level, double c)
{
    const double a = 1.0 - 2.0 * c, b = 2.0 * c;
    if (std::abs (a) < 1.0e-12)
        return level / b;
    return (-b + std::sqrt (b * b + 4.0 * a * level)) / (2.0 * a);
}

struct Shape
{
    double attackMs, decayMs, sustain, releaseMs;
    double attackSlope, decaySlope, releaseSlope;
    double rate;
    int releaseAt; // the sample whose level the release starts from
};

AdsrEnvelope::Settings settingsOf (const Shape& s)
{
    return { (float) s.attackMs, (float) s.decayMs, (float) s.releaseMs, (float) s.sustain,
             (float) s.attackSlope, (float) s.decaySlope, (float) s.releaseSlope, (float) s.rate };
}

/** The level `ms` after a note-on (attack, decay, sustain), from the curves alone. A rising
    slope s puts the attack's control point at 1 - s, a falling one's at s of the way down. */
double heldLevel (const Shape& s, double ms)
{
    if (ms < s.attackMs)
        return bezier (ms / s.attackMs, 1.0 - s.attackSlope);
    ms -= s.attackMs;
    if (ms < s.decayMs)
        return 1.0 + (s.sustain - 1.0) * bezier (ms / s.decayMs, s.decaySlope);
    return s.sustain;
}

double releasedLevel (const Shape& s, double from, double ms)
{
    return ms < s.releaseMs ? from * (1.0 - bezier (ms / s.releaseMs, s.releaseSlope)) : 0.0;
}

const Shape shapes[] = {
    { 100.0, 100.0, 0.5, 100.0, 0.5, 0.5, 0.5, 48000.0, 12000 },    // straight stages into the sustain
    { 10.0, 250.0, 0.3, 400.0, 0.0, 0.9, 0.2, 44100.0, 4000 },      // released in the decay
    { 3.0, 30.0, 0.0, 80.0, 1.0, 0.1, 0.7, 96000.0, 12000 },         // a decay to silence
    { 40.0, 5.0, 1.0, 7.0, 0.8, 0.4, 1.0, 22050.0, 600 },           // released in the attack, to a full sustain
};
} // namespace

TEST (AdsrEnvelope, EachStageFollowsItsCurveAndEndsOnItsSample)
{
    // Sample k of a note holds the level at (k + 1) / rate seconds after its start: within a
    // sample of the curves (the stage changes come on the sample a stage's time falls in, give
    // or take one for the position's rounding), and the same whether held levels are applied in
    // one go or sample by sample.
    for (const auto& s : shapes)
        for (const bool inOneGo : { true, false })
        {
            SCOPED_TRACE (testing::Message() << s.attackMs << "/" << s.decayMs << "/" << s.sustain << "/" << s.releaseMs
                                             << " at " << s.rate << (inOneGo ? ", in one go" : ", per sample"));
            AdsrEnvelope envelope (settingsOf (s));
            envelope.setHoldsLevelsInOneGo (inOneGo);
            AdsrEnvelope::Run run;
            envelope.noteOn (run, true);

            const double msPerSample = 1000.0 / s.rate;
            const int releaseLength = (int) std::ceil (s.releaseMs / msPerSample) + 50;
            const int length = s.releaseAt + releaseLength;
            juce::AudioBuffer<float> ones (2, length);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, length);

            // In blocks of odd sizes, with the release starting on its sample.
            std::vector<int> stageAt;
            for (int from = 0; from < length;)
            {
                if (from == s.releaseAt)
                    envelope.noteOff (run, true);
                const int n = std::min ({ 97, length - from, from < s.releaseAt ? s.releaseAt - from : length });
                juce::AudioBuffer<float> block (ones.getArrayOfWritePointers(), 2, from, n);
                envelope.apply (run, block);
                from += n;
            }

            const double releasedFrom = heldLevel (s, s.releaseAt * msPerSample);
            const auto reference = [&] (int k)
            {
                const double ms = (k + 1) * msPerSample;
                return k < s.releaseAt ? heldLevel (s, ms) : releasedLevel (s, releasedFrom, ms - s.releaseAt * msPerSample);
            };
            for (int k = 0; k < length; ++k)
            {
                const double level = ones.getSample (0, k);
                ASSERT_EQ (ones.getSample (1, k), level) << k;
                const double low = std::min ({ reference (std::max (0, k - 1)), reference (k), reference (k + 1) });
                const double high = std::max ({ reference (std::max (0, k - 1)), reference (k), reference (k + 1) });
                ASSERT_GE (level, low - 2.0e-4) << k;
                ASSERT_LE (level, high + 2.0e-4) << k;
            }
            EXPECT_EQ (ones.getSample (0, length - 1), 0.0f);
            EXPECT_EQ (run.stage, AdsrEnvelope::idle);
            EXPECT_FALSE (run.gate);
        }
}

TEST (AdsrEnvelope, AStageChangesOnTheSampleItsTimeFallsIn)
{
    // Where a sample's length in milliseconds is exact in binary (32 and 64 kHz), the stage
    // changes on exactly the sample that reaches its time: an attack of 10 ms and a decay of 5 ms
    // end after 10 and 15 ms. (At other rates the position is a rounded sum, within a sample.)
    for (const float rate : { 32000.0f, 64000.0f })
    {
        AdsrEnvelope envelope ({ 10.0f, 5.0f, 500.0f, 0.25f, 0.5f, 0.5f, 0.5f, rate });
        AdsrEnvelope::Run run;
        envelope.noteOn (run, true);
        std::vector<int> changes;
        int stage = run.stage;
        for (int k = 1; k <= (int) rate / 50; ++k)
        {
            envelope.advance (run, 1);
            if (run.stage != stage)
                changes.push_back (k);
            stage = run.stage;
        }
        const int perMs = (int) rate / 1000;
        EXPECT_EQ (changes, (std::vector<int> { 10 * perMs, 15 * perMs })) << rate;
        EXPECT_FLOAT_EQ (run.level, 0.25f) << rate;
    }
}

TEST (AdsrEnvelope, ANoteOnOrOffGoesOnFromTheLevelWhereItsCurveReachesIt)
{
    // A note-on without restart continues the attack where its curve stands at the current
    // level; a release starts at its own beginning, and its curve reaches a level at the time
    // the inverted Bezier gives.
    for (const double slope : { 0.0, 0.2, 0.5, 0.75, 1.0 })
        for (const double level : { 0.05, 0.3, 0.5, 0.9 })
        {
            SCOPED_TRACE (testing::Message() << "slope " << slope << ", level " << level);
            AdsrEnvelope envelope ({ 200.0f, 100.0f, 300.0f, 0.5f, (float) slope, 0.5f, (float) slope, 48000.0f });

            AdsrEnvelope::Run rising;
            rising.level = (float) level;
            rising.hasLevel = true;
            envelope.noteOn (rising, false);
            EXPECT_EQ (rising.stage, AdsrEnvelope::attack);
            EXPECT_NEAR (rising.position, 200.0 * bezierInverse (level, 1.0 - slope), 0.05);
            EXPECT_NEAR (envelope.levelOf (rising), level, 1.0e-4);

            AdsrEnvelope::Run falling;
            falling.stage = AdsrEnvelope::release;
            falling.releaseLevel = 1.0f;
            falling.level = (float) level;
            EXPECT_NEAR (envelope.timeForLevel (falling), 300.0 * bezierInverse (1.0 - level, slope), 0.08);

            AdsrEnvelope::Run sustained;
            sustained.stage = AdsrEnvelope::sustain;
            sustained.level = (float) level;
            envelope.noteOff (sustained, true);
            EXPECT_EQ (sustained.stage, AdsrEnvelope::release);
            EXPECT_FLOAT_EQ (sustained.releaseLevel, (float) level);
            EXPECT_EQ (sustained.position, 0.0f);
        }

    // A restart begins at 0; a note-off without release silences at once.
    AdsrEnvelope envelope;
    AdsrEnvelope::Run run;
    run.level = 0.7f;
    envelope.noteOn (run, true);
    EXPECT_EQ (run.level, 0.0f);
    EXPECT_EQ (run.position, 0.0f);
    envelope.advance (run, 100);
    envelope.noteOff (run, false);
    EXPECT_EQ (run.stage, AdsrEnvelope::idle);
    EXPECT_EQ (run.level, 0.0f);
    EXPECT_FALSE (run.gate);
}

TEST (AdsrEnvelope, SilenceMovesTheRunAsShapingItWould)
{
    // Over silence the run goes where shaping the same samples takes it, at every stage.
    for (const int samples : { 1, 37, 480, 5000, 30000 })
    {
        AdsrEnvelope envelope ({ 20.0f, 80.0f, 150.0f, 0.4f, 0.3f, 0.6f, 0.8f, 48000.0f });
        AdsrEnvelope::Run shaped, skipped;
        for (auto* run : { &shaped, &skipped })
        {
            envelope.noteOn (*run, true);
            envelope.advance (*run, 300);
        }
        for (const bool released : { false, true })
        {
            if (released)
                for (auto* run : { &shaped, &skipped })
                    envelope.noteOff (*run, true);
            juce::AudioBuffer<float> buffer (2, samples);
            buffer.clear();
            envelope.apply (shaped, buffer);
            envelope.applyToSilence (skipped, samples);
            EXPECT_EQ (skipped.stage, shaped.stage) << samples;
            EXPECT_EQ (skipped.level, shaped.level) << samples;
            EXPECT_EQ (skipped.gate, shaped.gate) << samples;
            if (shaped.stage != AdsrEnvelope::sustain)
                EXPECT_EQ (skipped.position, shaped.position) << samples;
        }
    }
}

TEST (AdsrEnvelope, AtRestItClearsTheBuffer)
{
    AdsrEnvelope envelope;
    AdsrEnvelope::Run run;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);
    envelope.apply (run, buffer);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (envelope.advance (run, 64), 0.0f);
}

TEST (AdsrEnvelope, SettingsNoHostCouldMeanStayFiniteAndWithinZeroAndOne)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const AdsrEnvelope::Settings cases[] = {
        { nan, nan, nan, nan, nan, nan, nan, nan },
        { 0.0f, 0.0f, 0.0f, 2.0f, -1.0f, 3.0f, 0.5f, 0.0f },
        { -5.0f, infinity, 1.0e-30f, -0.5f, 0.5f, 0.5f, -infinity, -48000.0f },
        { infinity, 1.0f, infinity, 0.5f, 0.5f, 0.5f, 0.5f, infinity },
    };
    for (const auto& settings : cases)
    {
        AdsrEnvelope envelope (settings);
        AdsrEnvelope::Run run;
        envelope.noteOn (run, true);
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int part = 0; part < 4; ++part)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 4096);
            if (part == 2)
                envelope.noteOff (run, true);
            envelope.apply (run, buffer);
            for (int k = 0; k < 4096; ++k)
            {
                const float level = buffer.getSample (0, k);
                ASSERT_TRUE (std::isfinite (level) && level >= 0.0f && level <= 1.0f) << part << ", " << k;
            }
        }
    }
}

TEST (AdsrEnvelope, ShapingAllocatesNothing)
{
    AdsrEnvelope envelope ({ 5.0f, 20.0f, 30.0f, 0.6f, 0.2f, 0.7f, 0.4f, 48000.0f });
    AdsrEnvelope::Run run;
    juce::AudioBuffer<float> buffer (2, 512);
    std::size_t allocations = 1;
    {
        testsupport::ScopedAllocationCounter counter;
        for (int b = 0; b < 200; ++b)
        {
            if (b % 50 == 0)
                envelope.noteOn (run, b % 100 == 0);
            if (b % 50 == 30)
                envelope.noteOff (run, true);
            envelope.setSettings ({ 5.0f + b, 20.0f, 30.0f, 0.6f, 0.2f, 0.7f, 0.4f, 48000.0f });
            envelope.apply (run, buffer);
            envelope.applyToSilence (run, 100);
            envelope.advance (run, 3);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}
