/*
 * Tests how the common processor base drives an engine: oversampling, load fade, dry/wet ramps,
 * slicing of long blocks, MIDI, transport, allocation and instance lifetime. A small engine that
 * doubles its input records the rate and block sizes it is given, so a test can see both what
 * reached the engine and what came back to the host. A typical audio test marks the processor as
 * master, prepares it, runs settle so that the load fade is over, and then compares a block with
 * worked-out levels. Instances share one data object with a play head, so what one writes there
 * the others see.
 */
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "AllocationCounter.h"
#include "InternalPluginProbe.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** A processor whose engine doubles the signal, so processed and dry are told apart. */
class DoublingProcessor : public InternalPlugin
{
public:
    DoublingProcessor (int channels = 2)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (channels), true)
                              .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (channels), true))
    {
        // The expected levels in the tests rest on this gain of 2: a dry 0.1 becomes 0.2, and a
        // mix of half dry and half wet gives 0.15.
        gain = params.add (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 4.0f)));
        gain->setPlainValue (2.0f);
        setLoadsDefaultPreset (false);
        registerParamsWithHost();
    }

    // Keeps what the base hands to the engine, which is not always what the host passed in: with
    // oversampling by two, 48000 Hz and 512 samples arrive here as 96000 Hz and 1024.
    void prepare (double rate, int block) override { preparedRate = rate; preparedBlock = block; }
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++processCalls;
        // The largest block seen over the object's whole life, settling blocks included. It shows
        // both the doubling of block sizes by oversampling and the upper limit on slices.
        largestBlock = juce::jmax (largestBlock, buffer.getNumSamples());
        buffer.applyGain (gain->getPlainValue());
    }
    juce::Component* createUI() override { return nullptr; }
    void loadNextPreset() override { ++nextSteps; }
    void loadPreviousPreset() override { ++previousSteps; }

    MidiParam* gain = nullptr;
    double preparedRate = 0.0;
    int preparedBlock = 0, processCalls = 0, largestBlock = 0, nextSteps = 0, previousSteps = 0;
};

/** A transport that a test can set. */
struct TestPlayHead : juce::AudioPlayHead
{
    // Returns a position even when a test has set nothing in it; the single fields, such as tempo,
    // are then empty. A host that reports no tempo is imitated that way.
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

juce::AudioBuffer<float> constantBlock (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // Each channel gets its own level, 0.1 above the one before, so swapped or copied channels
    // show up. A value of 0.1 gives 0.1 and 0.2 in stereo, and a value of 0 still leaves 0.1 on
    // the second channel.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value + 0.1f * (float) c, samples);
    return buffer;
}

/** Runs blocks until the load fade has fully opened. */
void settle (InternalPlugin& processor, int blockSize = 256, int blocks = 40)
{
    juce::MidiBuffer midi;
    // The defaults make 40 * 256 = 10240 samples. The fade lasts 50 ms, which is 9600 samples at
    // 192 kHz, the highest rate used here, so the defaults cover it at each rate. Callers with
    // small blocks must pass a larger count.
    for (int i = 0; i < blocks; ++i)
    {
        auto block = constantBlock (processor.getTotalNumInputChannels(), blockSize, 0.1f);
        processor.processBlock (block, midi);
    }
}
} // namespace

TEST (ProcessingFrame, MasterOversamplesBelowNinetySixKilohertzAndReportsLatency)
{
    DoublingProcessor master;
    master.setAsMasterProcessor (true);
    // Below 96 kHz the factor is two, so the engine must be prepared for 2 * 48000 Hz and 2 * 512
    // samples, and the filters cost some latency.
    master.prepareToPlay (48000.0, 512);
    EXPECT_EQ (master.getOversamplingFactor(), 2);
    EXPECT_DOUBLE_EQ (master.preparedRate, 96000.0);
    EXPECT_EQ (master.preparedBlock, 1024);
    EXPECT_GT (master.getLatencySamples(), 0);

    DoublingProcessor highRate;
    highRate.setAsMasterProcessor (true);
    // Exactly 96 kHz already counts as high enough: no oversampling and therefore no latency.
    highRate.prepareToPlay (96000.0, 512);
    EXPECT_EQ (highRate.getOversamplingFactor(), 1);
    EXPECT_EQ (highRate.getLatencySamples(), 0);

    // Not marked as master, so it stays at the host's rate even at 44.1 kHz.
    DoublingProcessor inner;
    inner.prepareToPlay (44100.0, 512);
    EXPECT_EQ (inner.getOversamplingFactor(), 1);
    EXPECT_DOUBLE_EQ (inner.preparedRate, 44100.0);
}

TEST (ProcessingFrame, EachPrepareChoosesTheOversamplingAndTellsTheHostItsLatency)
{
    // A host may prepare one instance at one rate, then at another (a session moved to another
    // device or rate). The oversampling, the processing rate and the latency must follow the
    // rate of the last prepare each time, and the host must hear of each latency change.
    struct LatencyNotices : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            // The latency is read inside the callback, so the new value must already be set when
            // the host is told; a notice sent too early would record the old figure.
            if (details.latencyChanged)
                told.push_back (processor->getLatencySamples());
        }
        std::vector<int> told;
    };

    // JUCE's own figure for the filters the frame oversamples with (half-band polyphase IIR,
    // highest quality, no integer latency), at twice the rate.
    const juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // The second constructor argument is an exponent, so 1 means 2^1 = 2 times the rate. The
    // filters' latency is fractional, while a processor reports whole samples, hence the rounding.
    const int oversampledLatency = juce::roundToInt (reference.getLatencyInSamples());
    ASSERT_GT (oversampledLatency, 0);

    DoublingProcessor master;
    master.setAsMasterProcessor (true);
    LatencyNotices host;
    master.addListener (&host);

    struct Case { double rate; int factor; int latency; };
    // The factor alternates between two and one, so from the second case on each prepare must undo
    // the one before it. 88200 Hz lies just below the limit and still oversamples.
    const Case cases[] = { { 48000.0, 2, oversampledLatency }, { 96000.0, 1, 0 }, { 44100.0, 2, oversampledLatency },
                           { 192000.0, 1, 0 }, { 88200.0, 2, oversampledLatency } };
    int previousLatency = master.getLatencySamples();
    for (const auto& c : cases)
    {
        host.told.clear();
        master.prepareToPlay (c.rate, 256);
        EXPECT_EQ (master.getOversamplingFactor(), c.factor) << c.rate;
        EXPECT_DOUBLE_EQ (master.preparedRate, c.rate * c.factor) << c.rate;
        EXPECT_EQ (master.getOversampler() != nullptr, c.factor > 1) << c.rate;
        EXPECT_EQ (master.getLatencySamples(), c.latency) << c.rate;
        // Comparing the whole list demands exactly one notice with the final value; a passing 0 on
        // the way to the new latency would fail. When the latency stays the same, notices are not
        // checked.
        if (c.latency != previousLatency)
            EXPECT_EQ (host.told, std::vector<int> { c.latency }) << c.rate;
        previousLatency = c.latency;

        // The output is the doubled input as many samples late as the latency says (a slow sine,
        // on which the filters' fractional part stays well within the margin).
        settle (master);
        // Both vectors run on across the blocks, so an input and an output sample can be compared
        // at a distance even where a block boundary lies between them.
        std::vector<float> input, output;
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 200.0 / c.rate)
            {
                input.push_back (0.2f * (float) std::sin (phase));
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, input.back());
            }
            master.processBlock (block, midi);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + 256);
        }
        const auto strayAt = [&] (int delay)
        {
            // Starts at sample 1024 of 2048, which gives the filters time to forget the constant
            // settling blocks and the start of the sine. It also keeps i - delay from going below
            // zero, as delay is at most 15.
            double worst = 0.0;
            for (size_t i = 1024; i < output.size(); ++i)
                worst = std::max (worst, (double) std::abs (output[i] - 2.0f * input[i - (size_t) delay]));
            return worst;
        };
        // Picks the delay with the smallest worst error; on a tie the shorter one stays. At 48 kHz
        // the doubled sine moves by up to 0.4 * 2 * pi * 200 / 48000, about 0.01 per sample, so a
        // delay that is off by a whole sample stands out.
        int best = 0;
        for (int delay = 1; delay < 16; ++delay)
            if (strayAt (delay) < strayAt (best))
                best = delay;
        EXPECT_EQ (best, c.latency) << c.rate;
    }
    master.removeListener (&host);
}

TEST (ProcessingFrame, OversampledBlocksComeBackAtTheHostRate)
{
    DoublingProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (48000.0, 256);
    settle (master);

    // A 1 kHz sine comes back doubled (after the oversampler's latency), with no added noise.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    double phase = 0.0, peak = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        // The phase runs on from block to block, since a jump at a boundary would add clicks of
        // its own and spoil the peak measurement.
        for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.2f * (float) std::sin (phase));
        master.processBlock (block, midi);
        // Blocks 11 to 19 count, after the change from constant level to sine has died away. One
        // period is 48 samples, so each block of 256 holds more than five whole periods and must
        // reach the peak.
        if (b > 10)
            peak = juce::jmax (peak, (double) block.getMagnitude (0, 0, 256));
    }
    // An input peak of 0.2 doubled is 0.4. The check works both ways: too little level fails as
    // well as overshoot or added noise.
    EXPECT_NEAR (peak, 0.4, 0.01);
    EXPECT_EQ (master.largestBlock, 512);
}

TEST (ProcessingFrame, TheLoadFadeOpensOverFiftyMillisecondsFromDry)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, 480); // no oversampling: samples map one to one
    juce::MidiBuffer midi;

    // 50 ms at 96 kHz is 4800 samples: ten blocks of 480.
    auto first = constantBlock (2, 480, 0.1f);
    processor.processBlock (first, midi);
    EXPECT_NEAR (first.getSample (0, 0), 0.1f, 1.0e-6f); // starts from the dry signal

    // With the first block this makes ten. Even the last sample of the tenth, number 4799 from the
    // start, must still lie below the full wet level of 0.2.
    for (int b = 1; b < 10; ++b)
    {
        auto block = constantBlock (2, 480, 0.1f);
        processor.processBlock (block, midi);
        EXPECT_LT (block.getSample (0, 479), 0.2f) << b;
    }
    // The eleventh block is the first one past the fade, so its very first sample is fully wet on
    // both channels: 2 * 0.1 and 2 * 0.2.
    auto open = constantBlock (2, 480, 0.1f);
    processor.processBlock (open, midi);
    EXPECT_NEAR (open.getSample (0, 0), 0.2f, 1.0e-5f);
    EXPECT_NEAR (open.getSample (1, 0), 0.4f, 1.0e-5f);
}

TEST (ProcessingFrame, MixAndEnableSwitchRampToTheDrySignal)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, 480);
    settle (processor, 480);
    juce::MidiBuffer midi;

    auto full = constantBlock (2, 480, 0.1f);
    processor.processBlock (full, midi);
    EXPECT_FLOAT_EQ (full.getSample (0, 100), 0.2f); // 100 % wet is untouched

    // Switching off must not jump: the first sample is still at the wet 0.2, sample 240 of 480 is
    // halfway at 0.15, and the block after that is fully dry.
    processor.getEnableParam().setPlainValue (0.0f);
    auto ramp = constantBlock (2, 480, 0.1f); // the ramp takes 5 ms = 480 samples
    processor.processBlock (ramp, midi);
    EXPECT_NEAR (ramp.getSample (0, 0), 0.2f, 1.0e-3f);
    EXPECT_NEAR (ramp.getSample (0, 240), 0.15f, 1.0e-3f);
    auto bypassed = constantBlock (2, 480, 0.1f);
    processor.processBlock (bypassed, midi);
    EXPECT_NEAR (bypassed.getSample (0, 10), 0.1f, 1.0e-6f);

    // Both controls change at once, so three blocks (15 ms) are run to let the 5 ms ramps finish.
    // The mix is in percent: 50 gives 0.5 * 0.1 + 0.5 * 0.2 = 0.15.
    processor.getEnableParam().setPlainValue (1.0f);
    processor.getMixParam().setPlainValue (50.0f);
    settle (processor, 480, 3);
    auto half = constantBlock (2, 480, 0.1f);
    processor.processBlock (half, midi);
    EXPECT_NEAR (half.getSample (0, 10), 0.15f, 1.0e-6f);

    // Back to full wet: the ramp runs to the end before the mix step is skipped again.
    processor.getMixParam().setPlainValue (100.0f);
    auto back = constantBlock (2, 480, 0.1f);
    processor.processBlock (back, midi);
    EXPECT_NEAR (back.getSample (0, 0), 0.15f, 1.0e-3f);
    EXPECT_NEAR (back.getSample (0, 479), 0.2f, 1.0e-3f);
}

TEST (ProcessingFrame, FourHostChannelsTakeWorkChannelsModuloTwo)
{
    DoublingProcessor inner (4); // inner processors never oversample
    // At 64 samples a block, the default 40 blocks would be too close to the 2400 samples of the
    // fade at 48 kHz, so 100 are run.
    inner.prepareToPlay (48000.0, 64);
    settle (inner, 64, 100);
    // The inputs are 0.1, 0.2, 0.3 and 0.4. Channels 2 and 3 must come out as copies of channels 0
    // and 1, at 0.2 and 0.4; processed on their own they would be 0.6 and 0.8.
    auto block = constantBlock (4, 64, 0.1f);
    juce::MidiBuffer midi;
    inner.processBlock (block, midi);
    EXPECT_NEAR (block.getSample (2, 5), block.getSample (0, 5), 1.0e-6f);
    EXPECT_NEAR (block.getSample (3, 5), block.getSample (1, 5), 1.0e-6f);
    EXPECT_NEAR (block.getSample (1, 5), 0.4f, 1.0e-5f);
}

TEST (ProcessingFrame, SampleRateZeroAndNoAudioProcessing)
{
    DoublingProcessor processor;
    auto untouched = constantBlock (2, 32, 0.3f);
    juce::MidiBuffer midi;
    // Without a prepare the block must pass through unchanged: 0.3 stays 0.3 and is not doubled.
    processor.processBlock (untouched, midi); // never prepared: rate 0
    EXPECT_FLOAT_EQ (untouched.getSample (0, 0), 0.3f);

    processor.prepareToPlay (96000.0, 32);
    // The flag lives in the shared data and so reaches beyond this processor. It is put back right
    // after the block, before the checks. While it is set, both the audio and the incoming MIDI
    // are emptied.
    processor.getSharedData().noAudioProcessing = true;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    auto silenced = constantBlock (2, 32, 0.3f);
    processor.processBlock (silenced, midi);
    processor.getSharedData().noAudioProcessing = false;
    EXPECT_EQ (silenced.getMagnitude (0, 32), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (ProcessingFrame, LongHostBlocksAreProcessedInSlices)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, 256);
    settle (processor);

    // 20000 samples in slices of 256 make 78 full ones and a last one of 32, so the final sample
    // checks the short remainder too.
    auto big = constantBlock (2, 20000, 0.1f);
    juce::MidiBuffer midi;
    // In even slices of 256 this note falls into the one starting at 18944, at offset 56. It must
    // leave with its place in the host's block, 19000, and be counted once.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 19000);
    processor.processBlock (big, midi);
    EXPECT_EQ (processor.largestBlock, 256);
    EXPECT_NEAR (big.getSample (0, 19999), 0.2f, 1.0e-5f);
    EXPECT_EQ (processor.getHeldNotes(), 1);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 19000);
}

TEST (ProcessingFrame, NotesAreCountedAndProgramChangesStepWithinTen)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, 64);
    const auto runMidi = [&] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        auto block = constantBlock (2, 64, 0.0f);
        processor.processBlock (block, midi);
    };

    runMidi ({ juce::MidiMessage::noteOn (1, 60, 0.5f), juce::MidiMessage::noteOn (1, 62, 0.5f) });
    runMidi ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }); // velocity 0 counts as note-off
    EXPECT_EQ (processor.getHeldNotes(), 1);
    // The count is kept from block to block: a block without MIDI must leave the one held note,
    // 62, as it was.
    runMidi ({});
    EXPECT_EQ (processor.getHeldNotes(), 1);

    // Traced: 5 is the reference; 7 is two up and steps forward; 30 is 23 up, too far for a step,
    // but becomes the new reference; 25 is five down and steps back; 25 again is no change.
    // Measured from 7 instead of 30, the 25 would be 18 away and would not step.
    runMidi ({ juce::MidiMessage::programChange (1, 5) }); // the first one only sets the reference
    runMidi ({ juce::MidiMessage::programChange (1, 7) });
    runMidi ({ juce::MidiMessage::programChange (1, 30) });
    runMidi ({ juce::MidiMessage::programChange (1, 25) });
    runMidi ({ juce::MidiMessage::programChange (1, 25) });
    // The steps need not have happened when processBlock returns, so the test waits for two of
    // them before it checks the exact counts.
    testsupport::pumpUntil ([&] { return processor.nextSteps + processor.previousSteps >= 2; }, 10000);
    EXPECT_EQ (processor.nextSteps, 1);
    EXPECT_EQ (processor.previousSteps, 1);
}

TEST (ProcessingFrame, TheInternalClockRunsAtTheTrueRateWithTwoInstances)
{
    // Declared before the instances, which keep pointers to these heads, so the heads are
    // destroyed after them.
    TestPlayHead heads[2];
    std::unique_ptr<DoublingProcessor> instances[2];
    for (int i = 0; i < 2; ++i)
    {
        instances[i] = std::make_unique<DoublingProcessor>();
        instances[i]->setAsMasterProcessor (true);
        instances[i]->setHostSync (false);
        instances[i]->setPlayHead (&heads[i]);
        instances[i]->prepareToPlay (96000.0, 960);
    }
    const auto shared = MySharedData::getInstance(); // the instances' own
    const auto ppq = [&] { return shared->playHead.getPosition()->getPpqPosition().orFallback (0.0); };
    const auto runBlocks = [&] (int count, std::initializer_list<int> which)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < count; ++b)
            for (int i : which)
            {
                auto block = constantBlock (2, 960, 0.0f);
                instances[i]->processBlock (block, midi);
            }
    };

    const double start = ppq();
    // 100 blocks of 960 samples are 96000 samples, one second at 96 kHz. At 120 bpm the position
    // must move by 2 quarter notes; if both instances moved the clock it would be 4.
    runBlocks (100, { 0, 1 }); // one second of audio in each instance
    const double bpm = shared->playHead.getPosition()->getBpm().orFallback (120.0);
    EXPECT_NEAR (ppq() - start, bpm / 60.0, 1.0e-6);

    // Once the instance that drove the clock is gone, the other one takes over.
    instances[0].reset();
    // The second instance must carry on at the same rate. The shared data outlives the first
    // instance, because both the second one and this test hold it.
    const double before = ppq();
    runBlocks (100, { 1 });
    EXPECT_NEAR (ppq() - before, bpm / 60.0, 1.0e-6);
}

TEST (ProcessingFrame, HostSyncCopiesTheHostPosition)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    TestPlayHead head;
    // Host sync is not set in this test, so it also shows that following the host is the default.
    head.info.setBpm (93.0);
    head.info.setPpqPosition (17.5);
    head.info.setIsPlaying (true);
    processor.setPlayHead (&head);
    processor.prepareToPlay (96000.0, 64);
    auto block = constantBlock (2, 64, 0.0f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    const auto shared = *processor.getSharedData().playHead.getPosition();
    EXPECT_DOUBLE_EQ (shared.getBpm().orFallback (0.0), 93.0);
    EXPECT_DOUBLE_EQ (shared.getPpqPosition().orFallback (0.0), 17.5);
}

TEST (ProcessingFrame, EachInstanceRunsOnItsOwnHostsPositionAndOneMovesTheSharedHead)
{
    // Two instances whose hosts stand 4,096 samples apart (tracks with different latencies
    // upstream): each block runs on its own host's position, and the shared play head (what the
    // views show) is moved by the instance that processed first alone, whatever the order of
    // their blocks, so two audio threads never write it at once.
    TestPlayHead heads[2];
    std::unique_ptr<DoublingProcessor> instances[2];
    for (int i = 0; i < 2; ++i)
    {
        // At 120 bpm and 48 kHz a quarter note is 24000 samples. Instance 0 stands at 96000 /
        // 24000 = 4.0, the start of the second 4/4 bar, and instance 1 at 100096 / 24000, about
        // 4.17.
        const juce::int64 at = 96000 + 4096 * i;
        heads[i].info.setBpm (120.0);
        heads[i].info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        heads[i].info.setIsPlaying (true);
        heads[i].info.setTimeInSamples (at);
        heads[i].info.setPpqPosition ((double) at / 24000.0);
        heads[i].info.setPpqPositionOfLastBarStart (4.0);
        instances[i] = std::make_unique<DoublingProcessor>();
        instances[i]->setAsMasterProcessor (true);
        instances[i]->setPlayHead (&heads[i]);
        instances[i]->prepareToPlay (48000.0, 256);
    }
    const auto shared = MySharedData::getInstance(); // the instances' own
    juce::MidiBuffer midi;
    // Both orders are needed. In the first round a shared head written by both would end on
    // instance 1; in the second, one that went to whoever comes first in the round would do so
    // too. Instance 0 claimed it with the first block and keeps it.
    for (const auto& order : { std::vector<int> { 0, 1 }, std::vector<int> { 1, 0 } })
    {
        for (int i : order)
        {
            auto block = constantBlock (2, 256, 0.0f);
            instances[i]->processBlock (block, midi);
        }
        for (int i = 0; i < 2; ++i)
        {
            const auto& own = instances[i]->getBlockTransport();
            EXPECT_EQ (own.getTimeInSamples().orFallback (0), *heads[i].info.getTimeInSamples()) << "instance " << i;
            EXPECT_DOUBLE_EQ (own.getPpqPosition().orFallback (0.0), *heads[i].info.getPpqPosition()) << "instance " << i;
        }
        EXPECT_EQ (shared->playHead.getPosition()->getTimeInSamples().orFallback (0), *heads[0].info.getTimeInSamples());
    }
}

TEST (ProcessingFrame, AHostWithoutATempoLeavesTheSharedTempoInForce)
{
    // The tempo set in the editor's tempo widget (the shared play head's) is the one an
    // instance runs at while its host reports none.
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    TestPlayHead head;
    head.info.setPpqPosition (2.0);
    head.info.setIsPlaying (true);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 64);
    auto& shared = processor.getSharedData().playHead;
    juce::MidiBuffer midi;
    // Two tempos are tried so that a fixed default cannot pass for the shared one. Both are exact
    // as a float, so the comparison needs no margin.
    for (const double bpm : { 93.0, 120.0 })
    {
        shared.setBpm ((float) bpm);
        auto block = constantBlock (2, 64, 0.0f);
        processor.processBlock (block, midi);
        EXPECT_DOUBLE_EQ (processor.getBlockTransport().getBpm().orFallback (0.0), bpm);
    }
}

TEST (ProcessingFrame, TheAudioThreadNeverAllocates)
{
    DoublingProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (44100.0, 512);
    // Gives the processor a modulator, so the counted blocks run with one attached.
    auto mod = processor.addModulator (AutoMod::emptyType);
    // Three blocks are 1536 samples, short of the 2205 that the fade takes at 44.1 kHz. The
    // counted part therefore covers the end of the fade as well as the steady state.
    settle (processor, 512, 3);

    // Starts at 1 so that the test fails if the thread never stores its count.
    std::size_t allocations = 1;
    std::thread audio ([&]
    {
        // The test's own buffers and MIDI storage are made before the counter exists, so that they
        // are not counted against the processor.
        auto block = constantBlock (2, 512, 0.1f);
        auto longBlock = constantBlock (2, 3000, 0.1f);
        juce::MidiBuffer midi, longMidi;
        midi.ensureSize (1024);
        longMidi.ensureSize (1024);
        testsupport::ScopedAllocationCounter counter;
        for (int i = 0; i < 50; ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, 0.5f), i % 512);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i), 3);
            processor.processBlock (block, midi);
        }
        // 3000 samples are more than the prepared 512, so the slicing of long blocks must manage
        // without allocating too.
        processor.processBlock (longBlock, longMidi);
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
}

TEST (ProcessingFrame, HostFacingAnswers)
{
    DoublingProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_LT (processor.getCurrentProgram(), processor.getNumPrograms());
    EXPECT_TRUE (processor.getProgramName (3).isEmpty());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 1.0);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Input and output must match and be mono or stereo. The refused cases each break one part of
    // that: unequal sides, three channels, and no channels at all.
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));

    InternalPluginProbe::setProcessorKind (processor, InternalPlugin::glitchKind);
    juce::PluginDescription description;
    processor.fillInPluginDescription (description);
    EXPECT_EQ (description.pluginFormatName, "custom");
    EXPECT_EQ (description.manufacturerName, "Corvath Software");
    EXPECT_EQ (description.version, "9.37");
    EXPECT_EQ (description.uniqueId, 11);
    EXPECT_FALSE (description.isInstrument);

    // The constructor has already registered the parameters, so a second call must not add them to
    // the host's list again.
    const int hostCount = processor.getParameters().size();
    processor.registerParamsWithHost();
    EXPECT_EQ (processor.getParameters().size(), hostCount);
}

TEST (ProcessorBase, LiveModeFollowsTheUsersGestures)
{
    DoublingProcessor processor;
    processor.setLive (true);
    EXPECT_EQ (processor.getEnableParam().triggerMode, MidiParam::momentaryTrigger);
    processor.getEnableParam().setPlainValue (0.0f);

    auto* gain = processor.gain;
    // In Live mode the effect is heard only while a control is held: beginning a gesture switches
    // it on and ending it switches it off again.
    gain->beginGesture();
    EXPECT_FLOAT_EQ (processor.getEnableParam().getPlainValue(), 1.0f);
    gain->endGesture();
    EXPECT_FLOAT_EQ (processor.getEnableParam().getPlainValue(), 0.0f);

    // Leaving Live mode plays the effect again; gestures then leave the switch alone.
    processor.setLive (false);
    EXPECT_EQ (processor.getEnableParam().triggerMode, MidiParam::toggleTrigger);
    EXPECT_FLOAT_EQ (processor.getEnableParam().getPlainValue(), 1.0f);
    gain->beginGesture();
    gain->endGesture();
    EXPECT_FLOAT_EQ (processor.getEnableParam().getPlainValue(), 1.0f);

    // Outside Live mode (a settings load says Live is off) an effect switched off stays off.
    processor.getEnableParam().setPlainValue (0.0f);
    // Live is already off here, so the call must leave the switch alone; only the change from on
    // to off switches the effect back on.
    processor.setLive (false);
    EXPECT_FLOAT_EQ (processor.getEnableParam().getPlainValue(), 0.0f);
}

TEST (ProcessorBase, CurrentProcessorScopeNestsAndRestores)
{
    DoublingProcessor outer, inner;
    {
        ScopedCurrentProcessor a (&outer);
        {
            ScopedCurrentProcessor b (&inner);
            EXPECT_EQ (InternalPlugin::currentProcessor().get().get(), &inner);
            // A processor built inside the scope takes the innermost current one as its owner,
            // here inner and not outer.
            DoublingProcessor built;
            EXPECT_EQ (built.getOwnerProcessor(), &inner);
        }
        EXPECT_EQ (InternalPlugin::currentProcessor().get().get(), &outer);
    }
    EXPECT_EQ (InternalPlugin::currentProcessor().get().get(), nullptr);
}

/** An instance that is only made and unmade (a host's scan) starts none of the process's long
    jobs; one the host prepares, or whose editor opens, starts them. */
TEST (InstanceLifetime, TheLongJobsStartWhenTheHostPreparesOrOpensTheEditor)
{
    for (const bool byEditor : { false, true })
    {
        SCOPED_TRACE (byEditor ? "editor opened" : "prepared");
        {
            // Probes the shared data in a scope of its own, so this processor is gone before the
            // real one is built. If the library is already started, the checks below would prove
            // nothing, and the test is skipped.
            DoublingProcessor scanned;
            if (scanned.getSharedData().getLibraryManager()->isStarted())
                GTEST_SKIP() << "another object of this process keeps started shared data alive";
        }
        DoublingProcessor processor;
        auto* library = processor.getSharedData().getLibraryManager();
        ASSERT_FALSE (library->isStarted());
        // The editor is a temporary that is destroyed at the end of its statement, so merely
        // creating it must be enough to start the jobs.
        if (byEditor)
            std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
        else
            processor.prepareToPlay (48000.0, 256);
        EXPECT_TRUE (library->isStarted());
        // Loading goes on after the start, so the test waits for its end while the processor is
        // still alive.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return library->isLibraryLoaded(); }));
    }
}
