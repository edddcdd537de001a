/*
 * Checks a channel strip's gain stage, level meters, parameters and saved state by driving it with
 * synthetic blocks and reading back the samples it changed in place. The gain tests feed constant
 * 1, so the output is the gain itself and can be compared with a ramp computed from the slew step.
 * The strip keeps its gain and meter history between process calls, so the order of calls within a
 * test matters. The sample rate reaches the strip through a shared data object, which the fixture
 * sets before a test body and zeroes afterwards.
 */
#include "framework/ChannelStrip.h"
#include "framework/MySharedData.h"
#include "AllocationCounter.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
constexpr float sampleRate = 48000.0f;
// Largest gain change per sample: 1 / (48000 * 0.02) = 1/960. Expected ramps are built from this,
// so it must agree with the strip's own slew at this rate.
constexpr float slewStep = 1.0f / (sampleRate * 0.02f); // full scale in 20 ms

class ChannelStripTest : public ::testing::Test
{
protected:
    void SetUp() override { shared->processingSampleRate = sampleRate; }
    void TearDown() override { shared->processingSampleRate = 0.0f; }

    /** Runs a constant-1 block through the strip and returns the gains it applied. */
    static juce::AudioBuffer<float> gainsOf (ChannelStrip& strip, int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);
        // Works in place on the ones written above. Successive calls on the same strip carry on
        // from the gain the previous call reached.
        strip.process (buffer);
        return buffer;
    }

    static float lastGain (const juce::AudioBuffer<float>& gains, int channel)
    {
        return gains.getSample (channel, gains.getNumSamples() - 1);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};
} // namespace

TEST_F (ChannelStripTest, ParametersAndDefaults)
{
    ChannelStrip strip ("in");
    EXPECT_EQ (strip.getName(), "in");
    // An assertion that stops the test, because the indexing below would be out of range with
    // fewer parameters.
    ASSERT_EQ (strip.params.size(), 4);
    EXPECT_EQ (strip.params[0], &strip.volume);
    EXPECT_EQ (strip.params[3], &strip.solo);
    EXPECT_EQ (strip.volume.getPlainValue(), 0.0f);
    EXPECT_EQ (strip.volume.getUnits(), "dB");
    EXPECT_NEAR (strip.volume.convertFrom0to1 (0.5f), -12.0f, 1.0e-3f); // skewed for centre -12
    EXPECT_TRUE (strip.volume.getValueObject()->audioRateEnabled);
    EXPECT_EQ (strip.pan.getPlainValue(), 0.0f);
    EXPECT_EQ (strip.pan.getUnits(), "%");
    EXPECT_EQ (strip.solo.getName(), "S");
    EXPECT_EQ (strip.solo.getName (10), "Solo");
    EXPECT_EQ (strip.mute.triggerMode, MidiParam::toggleTrigger);
}

TEST_F (ChannelStripTest, PanIsALinearBalanceWithoutACentreDip)
{
    // Only the side opposite the pan direction is attenuated: pan 50 gives left 1 - 50/100 = 0.5
    // while right stays at 1. At centre both sides are 1, where an equal-power law would give
    // about 0.707.
    struct Case { float pan; float left; float right; };
    for (auto c : { Case { -100.0f, 1.0f, 0.0f }, Case { 100.0f, 0.0f, 1.0f }, Case { 0.0f, 1.0f, 1.0f },
                    Case { -50.0f, 1.0f, 0.5f }, Case { 50.0f, 0.5f, 1.0f } })
    {
        ChannelStrip strip ("out");
        strip.pan.setPlainValue (c.pan);
        const auto gains = gainsOf (strip, 2000); // longer than the 960-sample full-scale slew
        EXPECT_NEAR (lastGain (gains, 0), c.left, 1.0e-6f) << c.pan;
        EXPECT_NEAR (lastGain (gains, 1), c.right, 1.0e-6f) << c.pan;
    }
}

TEST_F (ChannelStripTest, MuteFallsToSilenceInTwentyMilliseconds)
{
    ChannelStrip strip ("out");
    strip.mute.setPlainValue (1.0f);
    const auto gains = gainsOf (strip, 1500);
    // The first sample is already one step down: i = 0 expects 959/960, and i = 959 expects 0. The
    // max holds the expectation at zero for the rest of the block.
    for (int i = 0; i < 1500; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (gains.getSample (c, i), std::max (0.0f, 1.0f - (float) (i + 1) * slewStep), 1.0e-5f) << i;
    EXPECT_EQ (lastGain (gains, 0), 0.0f);

    strip.solo.setPlainValue (1.0f); // changes no gain
    strip.mute.setPlainValue (0.0f);
    // Unmuting ramps up from the zero reached above, so the block must exceed 960 samples for its
    // last gain to be 1.
    EXPECT_NEAR (lastGain (gainsOf (strip, 2000), 1), 1.0f, 1.0e-6f);
}

TEST_F (ChannelStripTest, VolumeJumpRampsLinearlyInGain)
{
    ChannelStrip strip ("out");
    strip.volume.setPlainValue (-80.0f);
    // The result is dropped on purpose; this run only lets the gain settle at -80 dB so that the
    // next ramp has a known start.
    gainsOf (strip, 2000);

    strip.volume.setPlainValue (6.0f);
    const auto gains = gainsOf (strip, 3000);
    // Gains of 0.0001 and about 1.9953. The slew limits gain per sample, not total time, so this
    // jump needs about 1.9952 * 960 = 1915 samples, twice the 20 ms of a full-scale move; hence
    // the 3000-sample block.
    const float from = std::pow (10.0f, -80.0f / 20.0f), to = std::pow (10.0f, 6.0f / 20.0f);
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (gains.getSample (0, i), std::min (to, from + (float) (i + 1) * slewStep), 1.0e-4f) << i;
    EXPECT_NEAR (lastGain (gains, 0), to, 1.0e-5f);
}

TEST_F (ChannelStripTest, AudioRateVolumeReplacesTheKnobVolume)
{
    // Both knob positions must give the same -6 dB result, about 0.501. If the knob were added to
    // the audio-rate value, the -12 dB pass would end near 0.126.
    for (float knob : { 0.0f, -12.0f })
    {
        ChannelStrip strip ("out");
        strip.volume.setPlainValue (knob);
        auto* object = strip.volume.getValueObject();
        std::fill_n (object->audioRateValues.get(), ParamModulation::maxBlockSize, -6.0f);
        object->audioRateValuesReady = true;

        EXPECT_NEAR (lastGain (gainsOf (strip, 2000), 0), std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f) << knob;

        // The ready flag is not raised again, so it must still hold for this run. The exact
        // comparison needs true silence: plain conversion of -120 dB would leave a gain of
        // 0.000001.
        std::fill_n (object->audioRateValues.get(), ParamModulation::maxBlockSize, -120.0f);
        EXPECT_EQ (lastGain (gainsOf (strip, 2000), 0), 0.0f);
    }
}

TEST_F (ChannelStripTest, MetersStartOnRequestAndReadRmsAndPeakOverTheWindow)
{
    ChannelStrip strip ("in");
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 4800);
    strip.process (buffer);
    // This query also switches measuring on, so it must come between the two process calls: the
    // first block goes unmeasured and the second is counted.
    EXPECT_EQ (strip.getRMSLevel (0), 0.0f); // nothing measured before a display asked

    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 4800); // sr / 10 samples
    buffer.clear (1, 0, 4800);
    strip.process (buffer);
    EXPECT_NEAR (strip.getRMSLevel (0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (strip.getPeakLevel (0), 0.5f, 1.0e-6f);
    EXPECT_EQ (strip.getRMSLevel (1), 0.0f);
    // Channel -1 reads the average of the two channels, here (0.5 + 0) / 2 = 0.25. Other indices
    // outside the strip's channels read 0, as the next two checks show.
    EXPECT_NEAR (strip.getRMSLevel (-1), 0.25f, 1.0e-6f);
    EXPECT_NEAR (strip.getPeakLevel (-1), 0.25f, 1.0e-6f);
    EXPECT_EQ (strip.getRMSLevel (2), 0.0f);
    EXPECT_EQ (strip.getPeakLevel (-2), 0.0f);

    // A mono block measures channel 0 only; channel 1 keeps its last values.
    juce::AudioBuffer<float> mono (1, 4800);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.25f, 4800);
    strip.process (mono);
    EXPECT_NEAR (strip.getPeakLevel (0), 0.25f, 1.0e-6f);
    EXPECT_EQ (strip.getPeakLevel (1), 0.0f);
}

TEST_F (ChannelStripTest, MetersMatchABruteForceWindowOnARandomSignal)
{
    ChannelStrip strip ("in");
    // Called only to start the meters before the first block; otherwise the strip would miss
    // samples that the reference list holds.
    strip.getPeakLevel (0);
    const int window = (int) (sampleRate / 10.0f);

    juce::Random random (7);
    std::vector<float> all;
    for (int block = 0; block < 40; ++block)
    {
        // Lengths run from 1 to 1500, so window edges fall at irregular places inside blocks.
        juce::AudioBuffer<float> buffer (1, 1 + random.nextInt (1500));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * (block % 7 == 0 ? 1.0f : 0.3f));
        strip.process (buffer);
        all.insert (all.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

        const auto first = all.size() > (size_t) window ? all.end() - window : all.begin();
        double sum = 0.0;
        float peak = 0.0f;
        for (auto it = first; it != all.end(); ++it)
        {
            sum += (double) (*it * *it);
            peak = std::max (peak, std::abs (*it));
        }
        // The sum is divided by the full 4800 even while fewer samples have arrived, so an early
        // reading counts the missing part as silence.
        ASSERT_NEAR (strip.getRMSLevel (0), std::sqrt (sum / window), 1.0e-5) << block;
        // Exact equality also relies on the strip passing samples at a gain of exactly 1 with
        // default settings.
        ASSERT_EQ (strip.getPeakLevel (0), peak) << block;
    }
}

TEST_F (ChannelStripTest, ProcessingAllocatesNothingEvenWhenTheRateChanges)
{
    ChannelStrip strip ("in");
    // Starts the meters, so their work is covered by the count as well.
    strip.getRMSLevel (0);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    // Created after the strip, the buffer and the first meter query, so allocations made during
    // setup are not counted.
    testsupport::ScopedAllocationCounter counter;
    for (float rate : { 48000.0f, 96000.0f, 192000.0f, 384000.0f, 44100.0f })
    {
        shared->processingSampleRate = rate;
        strip.process (buffer);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (ChannelStripTest, NoSampleRateLeavesTheBufferUntouched)
{
    ChannelStrip strip ("in");
    strip.mute.setPlainValue (1.0f);
    shared->processingSampleRate = 0.0f;
    // Both rates must be zero, so that the strip has no device rate to use in place of the
    // processing rate.
    shared->deviceSetup.sampleRate = 0.0;
    const auto gains = gainsOf (strip, 100);
    // Mute is on, yet the gain stays 1. A ramp at 48 kHz would have reached 1 - 100/960, about
    // 0.896, by this sample.
    EXPECT_EQ (lastGain (gains, 0), 1.0f);
    // TearDown resets only the processing rate, so the device rate is put back here for later
    // users of the shared object.
    shared->deviceSetup.sampleRate = 44100.0;
}

TEST_F (ChannelStripTest, BlocksLongerThanTheGainBufferAreProcessedWhole)
{
    ChannelStrip strip ("in");
    strip.mute.setPlainValue (1.0f);
    const auto gains = gainsOf (strip, 10000);
    // The mute ramp ends after 960 samples and the input is all ones, so any stretch the strip
    // skipped further on would still read 1.
    EXPECT_EQ (gains.getSample (0, 9999), 0.0f);
    EXPECT_EQ (gains.getSample (1, 8192), 0.0f);
}

TEST_F (ChannelStripTest, StateRoundTripsTheFourParameters)
{
    ChannelStrip strip ("in");
    strip.volume.setPlainValue (-6.0f);
    strip.pan.setPlainValue (30.0f);
    strip.mute.setPlainValue (1.0f);
    strip.solo.setPlainValue (1.0f);
    juce::ValueTree node ("inNode");
    strip.saveState (node);

    // Children follow the order of the parameter list, with volume first and solo last.
    ASSERT_EQ (node.getNumChildren(), 4);
    EXPECT_EQ (node.getChild (0).getType().toString(), "Volume");
    EXPECT_EQ (node.getChild (3).getType().toString(), "Solo");

    // A fresh strip starts with volume and pan at 0, so the values checked below can only come
    // from the loaded node.
    ChannelStrip restored ("in");
    restored.loadState (node);
    EXPECT_NEAR (restored.volume.getPlainValue(), -6.0f, 1.0e-4f);
    EXPECT_NEAR (restored.pan.getPlainValue(), 30.0f, 1.0e-4f);
    EXPECT_EQ (restored.mute.getPlainValue(), 1.0f);
    EXPECT_EQ (restored.solo.getPlainValue(), 1.0f);
}
