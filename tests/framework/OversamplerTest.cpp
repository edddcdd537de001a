/*
 * Drives a master processor through blocks of changing channel count and checks that the
 * oversampler built in prepareToPlay serves them all. The oversampler's address is noted after
 * preparing and compared after the loop, while a counter around the loop must read zero
 * allocations.
 */
#include "framework/InternalPlugin.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
/** A master whose main buses take one to eight channels; its engine doubles the signal. */
class WideProcessor : public InternalPlugin
{
public:
    WideProcessor()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        setLoadsDefaultPreset (false);
    }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const int channels = layouts.getMainInputChannels();
        return channels >= 1 && channels <= 8 && channels == layouts.getMainOutputChannels();
    }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (2.0f); }
    juce::Component* createUI() override { return nullptr; }
};
} // namespace

TEST (ProcessingFrame, TheOversamplerIsBuiltForTheWidestLayoutAndNeverOnTheAudioThread)
{
    WideProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (48000.0, 256); // stereo now, up to eight channels allowed
    ASSERT_EQ (master.getOversamplingFactor(), 2);
    const auto* built = master.getOversampler();
    ASSERT_NE (built, nullptr);

    juce::MidiBuffer midi;
    // Allocated before the counter starts. Each block only refers to these channels, so changing
    // its width takes no new sample memory.
    juce::AudioBuffer<float> storage (8, 256);
    float lastPeak = 0.0f;
    std::size_t allocations = 0;
    {
        testsupport::ScopedAllocationCounter counter;
        for (int b = 0; b < 60; ++b)
        {
            // Blocks 0 to 19 are stereo, 20 to 39 mono and 40 to 59 eight channels wide, so the
            // width goes both below and above the stereo layout that was prepared.
            const int channels = b < 20 ? 2 : (b < 40 ? 1 : 8);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, 256);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.1f, 256);
            master.processBlock (block, midi);
            // Only the last block's reading survives: channel index 7, second half, where the
            // constant 0.1 doubled by the engine should have settled near 0.2.
            lastPeak = block.getMagnitude (channels - 1, 128, 128);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (master.getOversampler(), built);
    EXPECT_NEAR (lastPeak, 0.2f, 0.01f); // the eighth channel went through the engine too
}
