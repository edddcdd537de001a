#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"

#include <gtest/gtest.h>
#include <atomic>

/*  How the processor reads the host's transport. Where the steps land on what it reads is
    tested on the headless engine (tests/engines/dsp/GlitchTransportTest.cpp). */

namespace
{
/** A host transport that counts how often it is asked. */
struct CountingPlayHead : juce::AudioPlayHead
{
    CountingPlayHead()
    {
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
    }
    juce::Optional<PositionInfo> getPosition() const override
    {
        ++reads;
        return info;
    }
    PositionInfo info;
    mutable std::atomic<int> reads { 0 };
};
} // namespace

TEST (GlitchTransport, TheHostsPlayHeadIsReadOncePerBlock)
{
    // Hosts may do real work to answer (some lock): one answer serves the whole block.
    CountingPlayHead host;
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.setPlayHead (&host);
    product.prepareToPlay (48000.0, 512);
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        product.getChanceSequence().probabilities.set (i, 1.0f);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 50; ++b)
    {
        block.clear();
        host.info.setPpqPosition (b * 512 / 48000.0 * 2.0);
        host.reads = 0;
        product.processBlock (block, midi);
        EXPECT_EQ (host.reads.load(), 1) << "block " << b;
    }
    product.setPlayHead (nullptr);
    MySharedData::getInstance()->processingSampleRate = 0.0f;
}
