#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/WaveGenMod.h"
#include "TargetProcessor.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
/** A master processor with one parameter for the modulators to drive; it passes audio through. */
class TargetProcessor : public testsupport::TargetProcessor
{
public:
    TargetProcessor() : testsupport::TargetProcessor ("Target", 0.0f, 4.0f, 2.0f) {}

    /** Runs host blocks of a constant input level. */
    void run (int blocks, float level)
    {
        juce::AudioBuffer<float> block (2, hostBlock);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, hostBlock);
            processBlock (block, midi);
        }
    }

    static constexpr int hostBlock = 480;
};
} // namespace

class HostedModulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, TargetProcessor::hostBlock);
        processingRate = processor.getSharedData().getSampleRate();
    }

    void TearDown() override { processor.getSharedData().processingSampleRate = 0.0f; }

    TargetProcessor processor;
    float processingRate = 0.0f;
};

TEST_F (HostedModulatorTest, AnLfoDrivesItsTargetAtTheProcessingRate)
{
    auto lfo = processor.getModulatorFor (AutoMod::lfoType, processor.target);
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    ASSERT_NE (wave, nullptr);
    wave->ampParam->setPlainValue (100.0f);
    wave->freqParam->setPlainValue (0.7f);

    processor.run (25, 0.0f);

    // A quarter of a second: the last value is that of the last processed sample.
    const double seconds = 25.0 * TargetProcessor::hostBlock / 48000.0;
    const double last = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * (seconds - 1.0 / processingRate));
    EXPECT_NEAR (processor.target->getPlainValue(), 4.0 * (0.5 + last), 1.0e-3);
}

TEST_F (HostedModulatorTest, AHostedEnvelopeFollowsTheProcessorsRate)
{
    auto envelope = processor.getModulatorFor (AutoMod::adsrType, processor.target);
    auto* adsr = dynamic_cast<ADSRMod*> (envelope.get());
    ASSERT_NE (adsr, nullptr);
    adsr->attackParam->setPlainValue (100.0f);
    adsr->attackSlopeParam->setNormalisedValue (0.5f, false, 0.0);
    adsr->updateTimes();
    EXPECT_FLOAT_EQ (adsr->getSampleRate(), processingRate);

    processor.run (5, 1.0f);  // 50 ms of input above the trigger level: half the attack
    EXPECT_NEAR (adsr->getCurrentLevel(), 0.5f, 1.0e-3);
    EXPECT_NEAR (processor.target->getPlainValue(), 4.0f * (0.5f + 0.5f), 4.0e-3);
}

// The editors show a hosted modulator's run state (the follower's levels, the sequencer's and
// the curve's positions, the envelope's stage): the state the processor runs becomes current.
TEST_F (HostedModulatorTest, TheStateTheProcessorRunsIsTheOneTheEditorsShow)
{
    for (int kind : { AutoMod::envelopeFollowerType, AutoMod::sequencerType, AutoMod::curveType, AutoMod::adsrType })
    {
        auto mod = processor.getModulatorFor (kind, processor.target);
        ASSERT_NE (mod, nullptr) << kind;
        processor.run (3, 0.8f);
        const int index = processor.indexOfModulator (mod);
        ASSERT_GE (index, 0) << kind;
        EXPECT_TRUE (mod->states.contains (mod->currentState.get())) << kind; // not its idle own state
        EXPECT_GT (mod->currentState->numSamples, 0) << kind;
        processor.removeModulator (index);
    }
}
