#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <ostream>
#include <vector>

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

    // Also a block longer than the one prepared for, which the frame plays in slices.
    juce::AudioBuffer<float> block (2, 8192);
    juce::MidiBuffer midi;
    for (int b = 0; b < 50; ++b)
    {
        const int n = b % 10 == 9 ? 8192 : 512;
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        view.clear();
        host.info.setPpqPosition (b * 512 / 48000.0 * 2.0);
        host.reads = 0;
        product.processBlock (view, midi);
        EXPECT_EQ (host.reads.load(), 1) << "block " << b << " of " << n << " samples";
    }
    product.setPlayHead (nullptr);
    MySharedData::getInstance()->processingSampleRate = 0.0f;
}

namespace
{
/** A host in 4/4 that plays from the song's start and reports each block's start exactly. */
struct SongStartHost : juce::AudioPlayHead
{
    SongStartHost (double rateToUse, double bpmToUse) : rate (rateToUse), bpm (bpmToUse) {}

    double samplesPerQuarter() const { return 60.0 / bpm * rate; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / rate);
        const double ppq = (double) samples / samplesPerQuarter();
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        return info;
    }

    double rate, bpm;
    juce::int64 samples = 0;
};

/** A glitch start: its step and the ring index it replays from (one measure before the sample
    it started on, so the index tells that sample). */
struct Start
{
    int step, segmentStart;
    bool operator== (const Start& other) const { return step == other.step && segmentStart == other.segmentStart; }
};

std::ostream& operator<< (std::ostream& out, const Start& start)
{
    return out << "step " << start.step << " from " << start.segmentStart;
}

/** The product, every step's chance 1, looked at after every slice the frame hands its engine
    (a slice is short enough to hold at most one step's start at the tempos used here). */
struct SliceWatchingProduct : GlitchProcessor
{
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        GlitchProcessor::process (buffer, midi);
        const int segment = segmentStart.load(), step = getChanceSequence().activeStep.load();
        if (step >= 0 && (segment != lastSegment || step != lastActiveStep))
            started.push_back ({ step, segment });
        lastSegment = segment;
        lastActiveStep = step;
    }

    std::vector<Start> started;
    int lastSegment = 0, lastActiveStep = -1;
};
} // namespace

TEST (GlitchTransport, StepsLandOnTheirSampleInHostBlocksLongerThanASlice)
{
    // The frame splits a host block longer than it takes at once (4096 samples while it
    // oversamples, or the block it was prepared for) into slices; each slice must see the
    // position where it starts, not the host block's start, or the step clock jumps back and
    // steps fire twice or late.
    struct Case { double rate; int prepared, block; double bpm; };
    const Case cases[] = { { 48000.0, 8192, 8192, 120.0 },  { 48000.0, 8192, 10000, 120.0 },
                           { 44100.0, 8192, 10000, 120.0 }, { 48000.0, 512, 8192, 120.0 },
                           { 48000.0, 1000, 10000, 97.0 },  { 96000.0, 8192, 10000, 120.0 } };
    const auto shared = MySharedData::getInstance();
    const auto savedPosition = shared->playHead.position;
    for (const auto& c : cases)
    {
        SongStartHost host (c.rate, c.bpm);
        SliceWatchingProduct product;
        product.setAsMasterProcessor (true);
        product.setPlayHead (&host);
        product.prepareToPlay (c.rate, c.prepared);
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            product.getChanceSequence().probabilities.set (i, 1.0f);

        const double bar = 4.0 * host.samplesPerQuarter();
        const auto length = (juce::int64) (2.3 * bar);
        juce::AudioBuffer<float> buffer (2, c.block);
        juce::MidiBuffer midi;
        for (juce::int64 done = 0; done < length; done += c.block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, c.block);
            product.processBlock (buffer, midi);
            host.samples += c.block;
        }

        // Step k of bar b begins on the first engine sample at or after (16 b + k) / 16 bars,
        // put back by the delay of the filters that oversample the engine's input.
        const double factor = shared->getSampleRate() / c.rate;
        const double delay = product.getInputDelay();
        const double engineBar = bar * factor, sixteenth = engineBar / 16.0;
        const int measure = (int) engineBar;
        const int capacity = product.getRing().getCapacity();
        std::vector<Start> expected;
        for (juce::int64 line = 0;; ++line)
        {
            const auto first = (juce::int64) std::ceil ((double) line * sixteenth + delay - 1.0e-6);
            if ((double) first >= (double) host.samples * factor)
                break;
            expected.push_back ({ (int) (line % 16), (int) ((((first - measure) % capacity) + capacity) % capacity) });
        }

        EXPECT_EQ (product.started, expected) << c.rate << " Hz, prepared for " << c.prepared << ", host blocks of "
                                              << c.block << ", " << c.bpm << " bpm";
        EXPECT_GE (expected.size(), (size_t) (2 * 16));
        product.setPlayHead (nullptr);
    }
    shared->playHead.position = savedPosition;
    shared->playHead.publish();
    shared->processingSampleRate = 0.0f;
}
