#include "framework/dsp/SimpleLimiter.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
/** Runs the signal through the limiter one block at a time and returns the gain applied to
    each sample (output / input). */
std::vector<float> gainsFor (SimpleLimiter& limiter, const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (1, (int) signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        buffer.setSample (0, (int) i, signal[i]);

    limiter.process (buffer);

    std::vector<float> gains;
    for (size_t i = 0; i < signal.size(); ++i)
        gains.push_back (buffer.getSample (0, (int) i) / signal[i]);
    return gains;
}

void configure (SimpleLimiter& limiter, float thresholdDb, float attack, float release)
{
    limiter.setThreshold (thresholdDb);
    limiter.setAttack (attack);
    limiter.setRelease (release);
}
} // namespace

TEST (SimpleLimiter, QuietSignalsKeepUnityGainExactly)
{
    for (float amplitude : { 1.0e-6f, 0.1f, 0.5f, 0.99f })
    {
        SimpleLimiter limiter; // threshold 0 dB below
        limiter.setThreshold (0.0f);
        for (float gain : gainsFor (limiter, std::vector<float> (2000, amplitude)))
            ASSERT_EQ (gain, 1.0f) << amplitude;
    }
}

// A loud step is held at the threshold from its first sample (the ramp alone would let the
// first 44 samples through above it), while the ramp's gain falls linearly over the attack.
TEST (SimpleLimiter, LoudSignalIsHeldAtTheThresholdWhileTheGainRampsLinearlyOverTheAttack)
{
    SimpleLimiter limiter;
    configure (limiter, -6.0f, 44.1f, 4410.0f);
    // Quiet lead-in, longer than the hold and the release of the initial 0 dB peak.
    gainsFor (limiter, std::vector<float> (5000, 0.1f));
    ASSERT_EQ (limiter.getCurrentGain(), 1.0f);

    const float target = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < 200; ++i)
    {
        const auto gain = gainsFor (limiter, { 1.0f })[0];
        ASSERT_NEAR (gain, target, 1.0e-6f) << i;
        const float ramp = i < 44 ? 1.0f - (1.0f - target) * (float) (i + 1) / 44.0f : target;
        EXPECT_NEAR (limiter.getCurrentGain(), ramp, i < 44 ? 1.0e-5f : 1.0e-6f) << i;
    }
}

// A steady tone far above the threshold, as a runaway filter would give it, at the frame's
// settings and at the rates the frame runs it: after the first period nothing exceeds the
// threshold (the stated ceiling, 10^(dB/20)), and the tone is not pushed far below it either.
TEST (SimpleLimiter, HoldsASteadyLoudToneAtItsCeiling)
{
    for (float thresholdDb : { 0.0f, -6.0f })
        for (double rate : { 44100.0, 88200.0, 192000.0 })
            for (double hz : { 40.0, 997.0, 15000.0 })
            {
                SimpleLimiter limiter;
                configure (limiter, thresholdDb, 44.1f, 4410.0f);
                const float ceiling = std::pow (10.0f, thresholdDb / 20.0f);
                juce::AudioBuffer<float> block (2, 512);
                float loudest = 0.0f;
                for (int b = 0, n = 0; b < 200; ++b)
                {
                    for (int i = 0; i < 512; ++i, ++n)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 122.0f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate));
                    limiter.process (block);
                    if (b > 0)
                        loudest = std::max (loudest, block.getMagnitude (0, 512));
                }
                EXPECT_LE (loudest, ceiling * 1.000001f) << thresholdDb << " dB, " << rate << " Hz rate, " << hz << " Hz";
                EXPECT_GT (loudest, ceiling * 0.9f) << thresholdDb << " dB, " << rate << " Hz rate, " << hz << " Hz";
            }
}

TEST (SimpleLimiter, SingleSpikeIsHeldForHalfTheAttackThenReleasedOverTheReleaseLength)
{
    SimpleLimiter limiter;
    configure (limiter, 0.0f, 44.1f, 4410.0f);
    gainsFor (limiter, std::vector<float> (10, 0.1f));

    std::vector<float> signal (6000, 0.1f);
    signal[0] = 4.0f; // +12 dB: wants a gain of 0.25
    const auto gains = gainsFor (limiter, signal);

    // The spike itself is held at the threshold; the attack ramp (0.75 over 44 samples) runs
    // for the 22 samples of the hold...
    EXPECT_NEAR (gains[0], 0.25f, 1.0e-6f);
    const float lowest = 1.0f - 0.75f * 22.0f / 44.0f;
    EXPECT_NEAR (gains[21], lowest, 1.0e-5f);
    EXPECT_NEAR (*std::min_element (gains.begin() + 1, gains.end()), lowest, 1.0e-5f);

    // ...then the gain rises linearly back to 1 over the 4410 samples of the release.
    const float releaseStep = (1.0f - lowest) / 4410.0f;
    EXPECT_NEAR (gains[22] - gains[21], releaseStep, 1.0e-6f);
    EXPECT_NEAR (gains[2000], lowest + releaseStep * (2000 - 21), 1.0e-4f);
    EXPECT_LT (gains[4400], 1.0f);
    for (size_t i = 4432; i < gains.size(); ++i)
        ASSERT_NEAR (gains[i], 1.0f, 3.0e-5f) << i; // output / input of 0.1 loses a little
    EXPECT_EQ (limiter.getCurrentGain(), 1.0f);
}

TEST (SimpleLimiter, TakesThePeakOfAllChannelsAndAppliesOneGain)
{
    SimpleLimiter limiter;
    configure (limiter, -6.0f, 44.1f, 4410.0f);
    juce::AudioBuffer<float> buffer (2, 400);
    buffer.clear();
    for (int i = 0; i < 400; ++i)
        buffer.setSample (1, i, i < 10 ? 0.1f : 1.0f); // only the right channel is loud
    for (int i = 0; i < 400; ++i)
        buffer.setSample (0, i, 0.1f);

    limiter.process (buffer);

    const float target = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (buffer.getSample (1, 399), target, 1.0e-5f);
    EXPECT_NEAR (buffer.getSample (0, 399), 0.1f * target, 1.0e-6f);
}

TEST (SimpleLimiter, DisabledLimiterAndNonFiniteInputLeaveTheGainUsable)
{
    SimpleLimiter disabled;
    disabled.setEnabled (false);
    for (float gain : gainsFor (disabled, std::vector<float> (100, 8.0f)))
        EXPECT_EQ (gain, 1.0f);

    // Non-finite samples count as silence: the gain goes on as for a clean signal.
    SimpleLimiter clean, dirty;
    std::vector<float> signal (100, 0.1f);
    const auto cleanGains = gainsFor (clean, signal);
    signal[10] = std::numeric_limits<float>::quiet_NaN();
    signal[11] = std::numeric_limits<float>::infinity();
    const auto dirtyGains = gainsFor (dirty, signal);
    for (size_t i = 12; i < signal.size(); ++i)
        ASSERT_EQ (dirtyGains[i], cleanGains[i]) << i;
    EXPECT_TRUE (std::isfinite (dirty.getCurrentGain()));
}

TEST (SimpleLimiter, SkippingRestingStretchesLeavesEveryBlockAsTheFullWorkDoes)
{
    // Within and across blocks: quiet stretches (which are skipped) between single spikes, bursts
    // and stretches hovering just at the threshold, stereo, non-finite samples among them.
    struct Case { const char* name; float thresholdDb; float attack, release; int block; };
    const Case cases[] = { { "default frame settings", 0.0f, 44.1f, 4410.0f, 512 },
                           { "short release, odd blocks", -6.0f, 20.0f, 300.0f, 333 },
                           { "threshold below silence", -120.0f, 10.0f, 100.0f, 256 },
                           { "one-sample blocks", -3.0f, 8.0f, 64.0f, 1 } };
    for (const auto& c : cases)
    {
        SimpleLimiter full, skipping;
        full.setSkipsQuietBlocks (false);
        for (auto* limiter : { &full, &skipping })
            configure (*limiter, c.thresholdDb, c.attack, c.release);

        juce::Random random (17);
        const float limit = std::pow (10.0f, c.thresholdDb / 20.0f);
        juce::AudioBuffer<float> a (2, c.block), b (2, c.block);
        for (int at = 0; at < 40000; at += c.block)
        {
            for (int i = 0; i < c.block; ++i)
            {
                const int t = at + i;
                const bool burst = (t / 3000) % 4 == 1, spike = t % 1777 == 0, hover = (t / 5000) % 5 == 3;
                for (int ch = 0; ch < 2; ++ch)
                {
                    float v = (2.0f * random.nextFloat() - 1.0f) * (burst ? 2.0f * limit : 0.3f * limit);
                    if (spike) v = 3.0f * limit;
                    if (hover) v = (ch == 0 ? 1.0f : -1.0f) * limit * (i % 2 == 0 ? 1.0f : 1.0001f);
                    if (t == 20011) v = std::numeric_limits<float>::quiet_NaN();
                    if (t == 20012) v = std::numeric_limits<float>::infinity();
                    a.setSample (ch, i, v);
                    b.setSample (ch, i, v);
                }
            }
            full.process (a);
            skipping.process (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const float x = a.getSample (ch, i), y = b.getSample (ch, i);
                    ASSERT_TRUE (x == y || (std::isnan (x) && std::isnan (y))) << c.name << " at " << at + i << ": " << x << " vs " << y;
                }
        }
        EXPECT_EQ (full.getCurrentGain(), skipping.getCurrentGain()) << c.name;
    }
}

namespace
{
/** The limiter written out plainly, one sample at a time from its description: the level is
    the largest magnitude of the channels (NaN left out; silence below 1e-7 or with an
    infinite channel), the peak is held for half the attack, and the gain follows a linear
    ramp towards threshold / peak, over the attack while it falls and over the release while
    it rises. */
class PlainLimiter
{
public:
    PlainLimiter (float thresholdDb, float attackSamples, float releaseSamples)
        : limit (std::pow (10.0f, thresholdDb / 20.0f)), attack (attackSamples), release (releaseSamples),
          holdLength ((int) (attackSamples * 0.5f))
    {
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float level = 0.0f;
            bool infinite = false;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float magnitude = std::abs (buffer.getSample (ch, i));
                infinite |= std::isinf (magnitude);
                if (std::isfinite (magnitude))
                    level = std::max (level, magnitude);
            }
            if (level <= 1.0e-7f || infinite)
                level = 1.0e-5f;

            if (level > heldPeak || ++holdCounter >= holdLength)
            {
                heldPeak = level;
                holdCounter = 0;
            }
            const float wanted = heldPeak > limit ? limit / heldPeak : 1.0f;

            if ((wanted < gain) != falling)
            {
                falling = wanted < gain;
                ramp.reset ((int) (falling ? attack : release));
                ramp.setCurrentAndTargetValue (gain);
            }
            ramp.setTargetValue (wanted);
            gain = ramp.getNextValue();
            const float applied = std::min (gain, level > limit ? limit / level : 1.0f);   // held at the threshold

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * applied);
        }
    }

private:
    const float limit, attack, release;
    const int holdLength;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp { 0.0f };
    float gain = 1.0f, heldPeak = 1.0f;
    int holdCounter = 0;
    bool falling = true;
};

/** Whether both blocks hold the same samples (NaN where the other has NaN); the first
    difference otherwise, at its position counted from `at`. */
::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int at)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (ch, i), y = b.getSample (ch, i);
            if (! (x == y || (std::isnan (x) && std::isnan (y))))
                return ::testing::AssertionFailure() << "at " << at + i << ": " << x << " vs " << y;
        }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (SimpleLimiter, EveryBlockMatchesAPlainSampleBySampleLimiter)
{
    // Hot noise that keeps the gain moving (new peaks, holds running out, releases cut short),
    // with quiet stretches, spikes, stereo and non-finite samples, in blocks of several sizes.
    struct Case { float thresholdDb; float attack, release; int block; float loudness; };
    const Case cases[] = { { 0.0f, 44.1f, 4410.0f, 512, 1.3f },
                           { -6.0f, 20.0f, 300.0f, 333, 3.0f },
                           { -3.0f, 8.0f, 64.0f, 1, 1.5f },
                           { 0.0f, 96.0f, 9600.0f, 1024, 1.05f } };
    for (const auto& c : cases)
    {
        SimpleLimiter limiter;
        configure (limiter, c.thresholdDb, c.attack, c.release);
        PlainLimiter plain (c.thresholdDb, c.attack, c.release);

        juce::Random random (5);
        juce::AudioBuffer<float> a (2, c.block), b (2, c.block);
        for (int at = 0; at < 30000; at += c.block)
        {
            for (int i = 0; i < c.block; ++i)
            {
                const int t = at + i;
                const bool quiet = (t / 4000) % 3 == 2, spike = t % 2311 == 0;
                for (int ch = 0; ch < 2; ++ch)
                {
                    float v = (2.0f * random.nextFloat() - 1.0f) * (quiet ? 0.2f : c.loudness);
                    if (spike) v = 8.0f;
                    if (t == 7001 && ch == 1) v = std::numeric_limits<float>::quiet_NaN();
                    if (t == 7002 && ch == 0) v = -std::numeric_limits<float>::infinity();
                    a.setSample (ch, i, v);
                    b.setSample (ch, i, v);
                }
            }
            limiter.process (a);
            plain.process (b);
            ASSERT_TRUE (sameSamples (a, b, at)) << c.thresholdDb << " dB, block " << c.block;
        }
    }
}
