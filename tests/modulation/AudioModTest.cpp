/*
 * Feeds synthetic audio blocks to a modulator that follows audio and checks the values it produces
 * per sample. The fixture registers two sources, and follow() sends one block through processAudio
 * and returns the follower's buffer. The same follower serves a whole test, so parameters, held
 * steps and smoothing carry over from one block to the next, and the order of the calls matters.
 * The later tests cover the choice of source channel, input that is not finite, allocation during
 * processing and the saved state.
 */
#include "modulation/AudioMod.h"
#include "modulation/ModulatorFactory.h"
#include "AllocationCounter.h"
#include "TransportFixture.h"

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;

// The order of the list counts: sourceIndex refers to a source by its position here.
juce::Array<AudioSourceInfo> sourcesOf (std::initializer_list<AudioSourceInfo> list)
{
    juce::Array<AudioSourceInfo> sources;
    for (const auto& source : list)
        sources.add (source);
    return sources;
}

// Every channel gets the same signal. The function runs once per channel and sample, so it must
// depend on n alone; one that counted its own calls would give the channels different content.
juce::AudioBuffer<float> blockOf (int numSamples, const std::function<float (int)>& signal, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < numSamples; ++n)
            block.setSample (ch, n, signal (n));
    return block;
}
} // namespace

class AudioModTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        // The third field is the source's first channel in the block, here 0 for the input and 2
        // for the side chain. The last two mark a source with a buffer of its own, which neither
        // of these has.
        follower.setSources (sourcesOf ({ { "input", "Input", 0, false, nullptr }, { "sidechain", "Sidechain", 2, false, nullptr } }));
    }

    // The result points into the follower's own buffer, so read what you need from it before the
    // next call, which may overwrite it.
    const float* follow (juce::AudioBuffer<float>& block, double tempo = 120.0)
    {
        follower.processAudio (block, rate, tempo);
        return follower.getFollowBuffer();
    }

    AudioMod follower;
};

TEST_F (AudioModTest, WithoutTimeOrStepTheOutputIsTheInputRectifiedWhenUnipolar)
{
    // One period is 96 samples, so the block holds five whole periods and reaches exactly full
    // scale at n = 24. That is why the peak below is expected to be 1.
    auto sine = blockOf (480, [] (int n) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * n / 96.0); });
    for (bool bipolar : { false, true })
    {
        follower.rangeParam->setPlainValue (bipolar ? 1.0f : 0.0f);
        const float* out = follow (sine);
        for (int n = 0; n < 480; ++n)
            ASSERT_FLOAT_EQ (out[n], bipolar ? sine.getSample (0, n) : std::abs (sine.getSample (0, n))) << n;

        // Depth 50 %: the display shows 0..0.5 unipolar, and a range centred on 0 when bipolar.
        EXPECT_NEAR (follower.displayMax.load(), 0.5f, 1.0e-4f);
        EXPECT_NEAR (follower.displayMin.load(), bipolar ? -0.5f : 0.0f, 1.0e-4f);
        EXPECT_NEAR (follower.peakInput.load(), 1.0f, 1.0e-4f);
        EXPECT_TRUE (follower.displayValid.load());
    }
}

TEST_F (AudioModTest, LogModeMapsKnownLevels)
{
    follower.logModeParam->setPlainValue (1.0f);
    follower.rangeParam->setPlainValue (1.0f);
    struct Case { float input, expected; };
    // The expected values fit a scale of 80 dB, 1 + dB / 80, with the input's sign kept. For
    // example 0.1 is -20 dB and gives 0.75, 0.001 is -60 dB and gives 0.25, and from -80 dB down
    // the result is 0.
    const Case cases[] = { { 1.0f, 1.0f }, { 0.001f, 0.25f }, { 0.1f, 0.75f }, { 0.0001f, 0.0f }, { 1.0e-5f, 0.0f },
                           { 0.0f, 0.0f }, { -0.001f, -0.25f }, { -1.0f, -1.0f } };
    for (const auto& c : cases)
    {
        auto block = blockOf (8, [&] (int) { return c.input; });
        EXPECT_NEAR (follow (block)[7], c.expected, 1.0e-5f) << c.input;
    }
}

TEST_F (AudioModTest, SkewRaisesTheMagnitudeToAPower)
{
    struct Case { float skew; double exponent; };
    // The exponents fit 1 - skew / 100, except at skew 100, where 0.15 takes the place of 0; a
    // power of 0 would turn every input but silence into 1. At skew 50 an input of 0.25 becomes
    // 0.5, and at -100 an input of -0.6 becomes -0.36, because the power works on the magnitude
    // and the sign is put back.
    const Case cases[] = { { 50.0f, 0.5 }, { -100.0f, 2.0 }, { 100.0f, 0.15 }, { 0.0f, 1.0 } };
    follower.rangeParam->setPlainValue (1.0f);
    for (const auto& c : cases)
    {
        follower.skewParam->setPlainValue (c.skew);
        for (float x : { 0.25f, -0.6f })
        {
            auto block = blockOf (4, [&] (int) { return x; });
            EXPECT_NEAR (follow (block)[3], (x < 0 ? -1 : 1) * std::pow (std::abs (x), c.exponent), 1.0e-5) << c.skew << " " << x;
        }
    }
}

TEST_F (AudioModTest, SampleAndHoldPeriodsFollowTheTempo)
{
    // "Step" 0.25 at 120 bpm and 48 kHz: each value is held for 6000 samples.
    follower.stepParam->setPlainValue (0.25f);
    // The sample counts below hold for a step of exactly 0.25, so the test stops here if the
    // parameter settles on another value.
    ASSERT_FLOAT_EQ (follower.stepParam->getPlainValue(), 0.25f);
    follower.rangeParam->setPlainValue (1.0f);

    const auto ramp = [] (int n) { return (float) n / 40000.0f; };
    int offset = 0;
    // Each block is as long as one step, so a step starts at sample 0 of every block. The ramp
    // runs on across the blocks through offset, which gives each step a different value to hold.
    for (int block = 0; block < 4; ++block, offset += 6000)
    {
        auto input = blockOf (6000, [&] (int n) { return ramp (offset + n); });
        const float* out = follow (input);
        // Settled within the half-millisecond edge, the value is the input at the step's start.
        EXPECT_NEAR (out[600], ramp (offset), 1.0e-5f) << block;
        EXPECT_NEAR (out[5999], ramp (offset), 1.0e-5f) << block;
    }

    // At 90 bpm the same step lasts 8000 samples.
    follower.stepParam->setPlainValue (0.0f);
    // A short block with the step at 0 ends the old hold, so that the next step starts with the
    // next block. follow() takes a reference that can't bind to a temporary; the dereferenced
    // pointer supplies one and lives until the statement ends.
    follow (*std::make_unique<juce::AudioBuffer<float>> (blockOf (16, [] (int) { return 0.0f; })));
    follower.stepParam->setPlainValue (0.25f);
    auto input = blockOf (8192, [&] (int n) { return ramp (n); });
    const float* out = follow (input, 90.0);
    EXPECT_NEAR (out[7999], out[1000], 1.0e-6f);
    // The step that starts at sample 8000 takes the ramp's value there, 8000 / 40000 = 0.2, while
    // the one before held the value from sample 0. A margin of 0.1 is enough to show the change.
    EXPECT_GT (out[8191], out[7999] + 0.1f);
}

TEST_F (AudioModTest, TheSmootherReachesOneMinusOneOverEAfterItsTimeAndShapeBalancesIt)
{
    follower.timeParam->setPlainValue (5.0f);  // 240 samples
    auto step = blockOf (1000, [] (int) { return 1.0f; });
    // Index 239 is the 240th sample, one full time constant after the step, where the output
    // should be about 0.632.
    EXPECT_NEAR (follow (step)[239], 1.0 - std::exp (-1.0), 3.0e-3);

    // A positive shape slows the rise (1.5 x the time) and speeds the fall (0.5 x).
    follower.shapeParam->setPlainValue (50.0f);
    // With this shape the fall takes 0.5 x 240 = 120 samples, so 4000 samples of silence bring the
    // follower practically back to 0 before the rise is measured.
    auto silence = blockOf (4000, [] (int) { return 0.0f; });
    follow (silence);
    const float* rise = follow (step);
    EXPECT_NEAR (rise[359], 1.0 - std::exp (-1.0), 3.0e-3);
    // After 1000 samples the rise, with its time of 360, has come to only about 0.94, so the fall
    // is measured from this value and not from 1. It is read now because the next follow() may
    // overwrite the buffer.
    const float top = rise[999];
    const float* fall = follow (silence);
    EXPECT_NEAR (fall[119], top * std::exp (-1.0), 3.0e-3);
}

TEST_F (AudioModTest, SourcesChooseTheChannelAndOddOnesStayDefined)
{
    follower.rangeParam->setPlainValue (1.0f);
    juce::AudioBuffer<float> four (4, 8);
    // The channels hold 0.1, 0.2, 0.3 and 0.4, so a result tells which channel was read.
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (four.getWritePointer (ch), 0.1f * (float) (ch + 1), 8);

    follower.sourceIndex = 1;  // the side chain starts at channel 2
    EXPECT_FLOAT_EQ (follow (four)[0], 0.3f);
    auto stereo = blockOf (8, [] (int) { return 0.5f; });
    // Halving channel 1 sets it apart from channel 0, so 0.25 can only come from the last channel.
    stereo.applyGain (1, 0, 8, 0.5f);
    EXPECT_FLOAT_EQ (follow (stereo)[0], 0.25f);  // a block without it reads its last channel

    follower.sourceIndex = 7;  // past the end: the last source
    EXPECT_FLOAT_EQ (follow (four)[0], 0.3f);

    // The source keeps a pointer to this buffer, so the buffer has to live until setSources
    // replaces the list further down.
    juce::AudioBuffer<float> external (1, 8);
    external.clear();
    external.setSample (0, 3, -0.75f);
    // The clip asks for channel 5 of a buffer with a single channel and still has to be read. The
    // block passed along with it holds no -0.75, so that value shows the clip was followed.
    follower.setSources (sourcesOf ({ { "clip", "Clip", 5, true, &external } }));
    EXPECT_EQ (follower.sourceIndex.load(), 0);  // lowered to the last valid index
    EXPECT_TRUE (follower.followsExternalSource());
    EXPECT_FLOAT_EQ (follow (four)[3], -0.75f);

    follower.setSources ({});
    EXPECT_FLOAT_EQ (follow (four)[0], 0.1f);  // no sources: channel 0 of the block

    // Samples that are not numbers, or beyond full scale, never leave the follower as such.
    follower.timeParam->setPlainValue (3.0f);
    follower.logModeParam->setPlainValue (1.0f);
    // The samples take turns at not a number, infinity and a huge negative value. Smoothing feeds
    // on its own past output, so one bad value let in would spoil all the samples after it.
    auto odd = blockOf (64, [] (int n) { return n % 3 == 0 ? std::nanf ("") : (n % 3 == 1 ? INFINITY : -1.0e30f); });
    const float* out = follow (odd, 0.0);
    for (int n = 0; n < 64; ++n)
        ASSERT_TRUE (std::isfinite (out[n]) && std::abs (out[n]) <= 1.0f) << n;
}

TEST_F (AudioModTest, ProcessAudioAllocatesNothingAndTheStateRoundTrips)
{
    auto block = blockOf (8192, [] (int n) { return (float) std::sin (n * 0.01); });
    follower.timeParam->setPlainValue (2.0f);
    follower.stepParam->setPlainValue (0.0625f);
    // This block has the same size as the counted one, so buffers that grow on first use have done
    // so before counting starts.
    follow (block);
    {
        testsupport::ScopedAllocationCounter counter;
        follow (block);
        EXPECT_EQ (counter.count(), 0u);
    }

    follower.depthParam->setPlainValue (80.0f);
    follower.skewParam->setPlainValue (-30.0f);
    follower.logModeParam->setPlainValue (1.0f);
    follower.sourceIndex = 1;
    // The time and step set above are saved along with these values and are checked after loading
    // too.
    juce::ValueTree saved ("mod0");
    follower.saveState (saved);

    auto restored = createModulatorOfType (AutoMod::audioType);
    // The cast also checks that the factory builds this class for the audio type; without the
    // assertion the lines below would go through a null pointer.
    auto* copy = dynamic_cast<AudioMod*> (restored.get());
    ASSERT_NE (copy, nullptr);
    copy->loadState (saved);
    EXPECT_NEAR (copy->depthParam->getPlainValue(), 80.0f, 1.0e-3f);
    EXPECT_NEAR (copy->skewParam->getPlainValue(), -30.0f, 1.0e-3f);
    EXPECT_NEAR (copy->timeParam->getPlainValue(), 2.0f, 1.0e-3f);
    EXPECT_NEAR (copy->stepParam->getPlainValue(), 0.0625f, 1.0e-4f);
    EXPECT_GT (copy->logModeParam->getPlainValue(), 0.5f);
    EXPECT_EQ (copy->sourceIndex.load(), 1);

    // An older state without the follower's own settings keeps them; odd indices are bounded.
    juce::ValueTree old ("mod0");
    old.setProperty ("sourceIndex", -4, nullptr);
    AudioMod fresh;
    fresh.loadState (old);
    EXPECT_EQ (fresh.logModeParam->getPlainValue(), 0.0f);
    EXPECT_EQ (fresh.sourceIndex.load(), 0);
}
